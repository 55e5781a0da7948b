// @ts-check
// A stamp of everything that decides the bytes of generated benchmark documents:
// a document is made again only when its stamp changed.

import { createHash } from "node:crypto";
import { spawnSync } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import { join, relative } from "node:path";

const here = new URL(".", import.meta.url).pathname;

/**
 * The .mjs files of a folder, sorted.
 * @param {string} dir
 */
function modulesIn(dir) {
  return readdirSync(dir)
    .filter((f) => f.endsWith(".mjs"))
    .sort()
    .map((f) => join(dir, f));
}

/**
 * A hash of the generator (bench/gen/), the PDF builder it sets documents with,
 * MuPDF.js's version, cjpeg's version, and what the caller adds.
 * @param {string[]} files more files that decide the bytes
 * @param {string} [text] settings that decide them
 */
export function generatorStamp(files, text = "") {
  const h = createHash("sha256");
  for (const f of [
    ...files,
    ...modulesIn(join(here, "gen")),
    ...modulesIn(join(here, "../tests/support/pdf")),
  ]) {
    h.update(relative(here, f)).update(readFileSync(f));
  }
  h.update(readFileSync(join(here, "../node_modules/mupdf/package.json")));
  h.update(spawnSync("cjpeg", ["-version"], { encoding: "utf8" }).stderr ?? "");
  h.update(text);
  return h.digest("hex");
}
