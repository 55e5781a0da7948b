// @ts-check
// Writes the benchmark documents into bench/docs/, unless the ones there were made by
// this very generator already (a stamp of the generator's sources says so).

import { createHash } from "node:crypto";
import { spawnSync } from "node:child_process";
import { mkdirSync, readFileSync, readdirSync, writeFileSync, existsSync } from "node:fs";
import { join } from "node:path";
import { DOCS, DOC_DIR, TOTAL_PAGES, DISTINCT_PAGES } from "./config.mjs";
import { makeReport } from "./gen/report.mjs";
import { makeMaps } from "./gen/maps.mjs";
import { makeScans } from "./gen/scans.mjs";
import { saveDoc } from "./gen/pdf.mjs";

const here = new URL(".", import.meta.url).pathname;

/** A hash of everything that decides the documents' bytes. */
function generatorStamp() {
  const h = createHash("sha256");
  const gen = join(here, "gen");
  const files = [join(here, "make-docs.mjs"), join(here, "config.mjs"), ...readdirSync(gen).filter((f) => f.endsWith(".mjs")).sort().map((f) => join(gen, f))];
  for (const f of files) h.update(f.slice(here.length)).update(readFileSync(f));
  h.update(readFileSync(join(here, "../node_modules/mupdf/package.json")));
  h.update(spawnSync("cjpeg", ["-version"], { encoding: "utf8" }).stderr ?? "");
  return h.digest("hex");
}

const makers = {
  report: () => makeReport(TOTAL_PAGES),
  maps: () => makeMaps(DISTINCT_PAGES, TOTAL_PAGES),
  scans: () => makeScans(DISTINCT_PAGES, TOTAL_PAGES),
  one: () => makeReport(1),
};

mkdirSync(DOC_DIR, { recursive: true });
const stampFile = join(DOC_DIR, "stamp");
const stamp = generatorStamp();
const all = [...DOCS.map((d) => d.name), "one"];
if (existsSync(stampFile) && readFileSync(stampFile, "utf8") === stamp && all.every((n) => existsSync(join(DOC_DIR, `${n}.pdf`)))) {
  console.log("documents are up to date");
} else {
  for (const name of all) {
    const t = performance.now();
    const doc = makers[name]();
    saveDoc(doc, join(DOC_DIR, `${name}.pdf`));
    doc.destroy();
    console.log(`made ${name}.pdf in ${((performance.now() - t) / 1000).toFixed(1)} s`);
  }
  writeFileSync(stampFile, stamp);
}
