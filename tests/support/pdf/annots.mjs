// @ts-check
// Reading a written file's annotations as another program sees them: qpdf's
// JSON output, page by page, each annotation's dictionary with references
// resolved one level (the values as qpdf writes them: "/Name", "u:text", numbers).
import { spawnSync } from "node:child_process";

/**
 * @typedef {Record<string, any> & { ref: string }} AnnotDict an annotation's dictionary and its reference
 */

/**
 * The annotations of every page of a PDF file, in /Annots order.
 * @param {string} path
 * @returns {AnnotDict[][]}
 */
export function qpdfAnnots(path) {
  const run = spawnSync("qpdf", ["--json=2", "--json-key=pages", "--json-key=qpdf", path], {
    encoding: "utf8",
    maxBuffer: 1 << 28,
  });
  if (run.status !== 0 && run.status !== 3) throw new Error(`qpdf failed: ${run.stderr}`);
  const json = JSON.parse(run.stdout);
  /** @type {Record<string, { value: any }>} */
  const objects = json.qpdf[1];
  /** @param {any} v */
  const resolve = (v) => (typeof v === "string" && / 0 R$/.test(v) ? objects[`obj:${v}`]?.value : v);
  return json.pages.map((/** @type {{ object: string }} */ page) => {
    const annots = resolve(resolve(page.object)["/Annots"]) ?? [];
    return annots.map((/** @type {string} */ ref) => ({ ref, ...resolve(ref) }));
  });
}

/**
 * A string value as qpdf writes it ("u:…" for text, "b:…" for bytes in hex), as text.
 * @param {unknown} value
 */
export function qpdfText(value) {
  if (typeof value !== "string") return undefined;
  if (value.startsWith("u:")) return value.slice(2);
  if (value.startsWith("b:")) return Buffer.from(value.slice(2), "hex").toString("latin1");
  return value;
}
