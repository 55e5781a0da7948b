// @ts-check
// The engine's `sign` on pages of the text-heavy report, with the pictures the
// window makes: a typed name (wide, mostly transparent) and the largest loaded
// scan (1600 × 800). For each: the time of each placement (median and worst
// over 20 pages), then the time of saving the document with those placements
// and how many bytes they add to the saved file. The picture is kept
// uncompressed in the document until it is saved, when it is compressed once.
//
// As a script (node bench/sign.mjs FILE) it measures in this process and
// prints one JSON line; `signRows` runs it in a fresh process.

import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { DOC_DIR } from "./config.mjs";
import { median } from "./stats.mjs";
import { handlerValue } from "./handler-value.mjs";

const PLACED = 20;
const WARM = 3;

/**
 * @typedef {object} SignFigures
 * @property {string} picture
 * @property {number} w
 * @property {number} h
 * @property {number} pngBytes
 * @property {number[]} ms wall-clock milliseconds per placement
 * @property {number} saveMs saving the document with the placements
 * @property {number} baseSaveMs saving it without them
 * @property {number} addedBytes what the placements add to the saved file
 */

/**
 * A PNG with alpha of `w` × `h` pixels: dark strokes on transparency, as the
 * window's trimmed signatures are.
 * @param {typeof import("../ui/mupdf/mupdf.js")} mupdf
 * @param {number} w
 * @param {number} h
 */
function picture(mupdf, w, h) {
  const pix = new mupdf.Pixmap(mupdf.ColorSpace.DeviceRGB, [0, 0, w, h], true);
  try {
    const pixels = pix.getPixels();
    const stride = pix.getStride();
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        const k = y * stride + x * 4;
        const ink = Math.abs(y - h / 2 - (h / 3) * Math.sin(x / 40)) < h / 40;
        pixels.set(ink ? [17, 17, 17, 255] : [0, 0, 0, 0], k);
      }
    }
    return pix.asPNG().slice();
  } finally {
    pix.destroy();
  }
}

/**
 * Measures in this process.
 * @param {string} file
 * @returns {Promise<SignFigures[]>}
 */
async function measure(file) {
  const mupdf = await import("../ui/mupdf/mupdf.js");
  const { loadEngine } = await import("../ui/engine/worker.js");
  const table = await loadEngine();
  const data = new Uint8Array(readFileSync(file));
  const pictures = [
    { picture: "typed name", w: 1612, h: 172 },
    { picture: "loaded scan", w: 1600, h: 800 },
  ];
  return pictures.map(({ picture: name, w, h }) => {
    const png = picture(mupdf, w, h);
    table.open({ data });
    let t = performance.now();
    const base = handlerValue(table.save({})).length;
    const baseSaveMs = performance.now() - t;
    /** @type {number[]} */
    const ms = [];
    for (let k = 0; k < PLACED + WARM; k++) {
      t = performance.now();
      table.sign({ i: k + 1, png, rect: [300, 600, 460, 600 + (160 * h) / w] });
      if (k >= WARM) ms.push(performance.now() - t);
    }
    t = performance.now();
    const saved = handlerValue(table.save({})).length;
    const saveMs = performance.now() - t;
    return { picture: name, w, h, pngBytes: png.length, ms, saveMs, baseSaveMs, addedBytes: saved - base };
  });
}

/**
 * Runs the measurement in a fresh process on the report.
 * @returns {{ rows: SignFigures[] } | { error: string }}
 */
export function signRows() {
  const file = join(DOC_DIR, "report.pdf");
  const r = spawnSync(process.execPath, [new URL(import.meta.url).pathname, file], {
    encoding: "utf8",
    maxBuffer: 1 << 24,
  });
  if (r.status !== 0) return { error: r.stderr.trim().split("\n").slice(-3).join(" ") || `exit ${r.status}` };
  console.error("sign report: done");
  return { rows: JSON.parse(r.stdout.trim().split("\n").pop() ?? "[]") };
}

/** @param {number} n */
const ms = (n) => (n >= 100 ? n.toFixed(0) : n.toFixed(1));

/**
 * The section of results.md for signing.
 * @param {ReturnType<typeof signRows> | any[] | null | undefined} result
 */
export function signMarkdown(result) {
  if (!result || Array.isArray(result)) return "";
  if ("error" in result) return `\n## sign\n\nFailed: ${result.error}\n`;
  const lines = [
    "",
    "## sign: a signature drawn into a page",
    "",
    `Each picture placed on ${PLACED} pages of the report (after ${WARM} untimed), then the document saved.`,
    "",
    "| picture | pixels | PNG | sign median | sign worst | save with them | save without | bytes added per page |",
    "|---|---|---|---|---|---|---|---|",
  ];
  for (const r of result.rows) {
    lines.push(
      `| ${r.picture} | ${r.w} × ${r.h} | ${(r.pngBytes / 1024).toFixed(0)} KiB | ${ms(median(r.ms))} ms | ` +
        `${ms(Math.max(...r.ms))} ms | ${ms(r.saveMs)} ms | ${ms(r.baseSaveMs)} ms | ` +
        `${(r.addedBytes / (PLACED + WARM) / 1024).toFixed(1)} KiB |`,
    );
  }
  return lines.join("\n") + "\n";
}

if (process.argv[1] === new URL(import.meta.url).pathname) {
  const file = process.argv[2];
  if (!file) throw new Error("usage: node bench/sign.mjs FILE");
  process.stdout.write(JSON.stringify(await measure(file)) + "\n");
}
