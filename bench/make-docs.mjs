// @ts-check
// Writes the benchmark documents into bench/docs/, unless the ones there were made by
// this very generator already (a stamp of the generator's sources says so).

import { mkdirSync, readFileSync, writeFileSync, existsSync } from "node:fs";
import { join } from "node:path";
import { generatorStamp } from "./stamp.mjs";
import { DOCS, DOC_DIR, TOTAL_PAGES, DISTINCT_PAGES } from "./config.mjs";
import { makeReport } from "./gen/report.mjs";
import { makeMaps } from "./gen/maps.mjs";
import { makeScans } from "./gen/scans.mjs";
import { writeDoc } from "../tests/support/pdf/index.mjs";

const here = new URL(".", import.meta.url).pathname;

/** @type {Record<string, () => import("../ui/mupdf/mupdf.js").PDFDocument>} */
const makers = {
  report: () => makeReport(TOTAL_PAGES),
  maps: () => makeMaps(DISTINCT_PAGES, TOTAL_PAGES),
  scans: () => makeScans(DISTINCT_PAGES, TOTAL_PAGES),
  one: () => makeReport(1),
};

mkdirSync(DOC_DIR, { recursive: true });
const stampFile = join(DOC_DIR, "stamp");
const stamp = generatorStamp([join(here, "make-docs.mjs"), join(here, "config.mjs")]);
const all = [...DOCS.map((d) => d.name), "one"];
if (
  existsSync(stampFile) &&
  readFileSync(stampFile, "utf8") === stamp &&
  all.every((n) => existsSync(join(DOC_DIR, `${n}.pdf`)))
) {
  console.log("documents are up to date");
} else {
  for (const name of all) {
    const t = performance.now();
    const doc = makers[name]();
    // Compressed, and without changing dates: the same script gives the same bytes.
    writeDoc(doc, join(DOC_DIR, `${name}.pdf`), "compress,garbage");
    doc.destroy();
    console.log(`made ${name}.pdf in ${((performance.now() - t) / 1000).toFixed(1)} s`);
  }
  writeFileSync(stampFile, stamp);
}
