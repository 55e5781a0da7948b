// @ts-check
// The last check of a change to a page's content, before it counts: the
// page's content must still read without new errors, and the page must look
// the same outside the areas the change was meant to touch. MuPDF's content
// rewriting (redaction) can fail on content that other readers accept; this
// catches what no rule above it foresaw, so the user gets a message instead
// of a damaged page. Called inside an engine operation: a failure abandons it.

import * as mupdf from "../mupdf/mupdf.js";

export const DAMAGED = "This change would have altered other parts of the page, so it was left unchanged";

/** The comparison is made at one pixel per point: cheap, and enough to see a moved or lost line. */
const SCALE = 1;
/** A pixel counts as changed beyond this difference of a channel (anti-aliasing moves less). */
const LEVEL = 48;

/**
 * @typedef {object} Snapshot
 * @property {number} x0 page space of the first pixel
 * @property {number} y0
 * @property {number} w
 * @property {number} h
 * @property {number} stride bytes per row
 * @property {Uint8ClampedArray} data RGB rows
 * @property {Set<string>} warnings what MuPDF reported while reading the content
 */

/**
 * The page's content drawn at low resolution, with what MuPDF reported on the way.
 * @param {mupdf.PDFDocument} doc
 * @param {number} i
 * @returns {Snapshot}
 */
export function snapshot(doc, i) {
  /** @type {Set<string>} */
  const warnings = new Set();
  const note = (/** @type {string} */ m) => void warnings.add(m);
  mupdf.setLog({ error: note, warning: note });
  const page = doc.loadPage(i);
  try {
    const pixmap = page.toPixmap(mupdf.Matrix.scale(SCALE, SCALE), mupdf.ColorSpace.DeviceRGB, false, false);
    try {
      return {
        x0: pixmap.getX() / SCALE,
        y0: pixmap.getY() / SCALE,
        w: pixmap.getWidth(),
        h: pixmap.getHeight(),
        stride: pixmap.getStride(),
        data: pixmap.getPixels().slice(),
        warnings,
      };
    } finally {
      pixmap.destroy();
    }
  } finally {
    page.destroy();
    mupdf.setLog(null);
  }
}

/**
 * Fails with `DAMAGED` when `after` reports errors that `before` did not, or
 * differs from it outside every one of `areas` (MuPDF page space).
 * @param {Snapshot} before
 * @param {Snapshot} after
 * @param {mupdf.Rect[]} areas
 */
export function checkSnapshots(before, after, areas) {
  for (const w of after.warnings) if (!before.warnings.has(w)) throw new Error(DAMAGED, { cause: w });
  if (before.w !== after.w || before.h !== after.h)
    throw new Error(DAMAGED, { cause: "the page size changed" });
  const boxes = areas.map(([x0, y0, x1, y1]) => [
    Math.floor((x0 - before.x0) * SCALE),
    Math.floor((y0 - before.y0) * SCALE),
    Math.ceil((x1 - before.x0) * SCALE),
    Math.ceil((y1 - before.y0) * SCALE),
  ]);
  if (before.stride !== after.stride) throw new Error(DAMAGED, { cause: "the page size changed" });
  for (let y = 0; y < before.h; y++) {
    for (let x = 0; x < before.w; x++) {
      const k = y * before.stride + x * 3;
      let d = 0;
      for (let c = 0; c < 3; c++) d = Math.max(d, Math.abs(before.data[k + c] - after.data[k + c]));
      if (d <= LEVEL) continue;
      if (boxes.some(([x0, y0, x1, y1]) => x >= x0 && x < x1 && y >= y0 && y < y1)) continue;
      throw new Error(DAMAGED, { cause: `pixel ${x},${y} changed by ${d}` });
    }
  }
}

/**
 * Runs `change` on page `i` and checks it: `allowed` answers the areas
 * (MuPDF page space) that the change may alter, given its result.
 * @template T
 * @param {mupdf.PDFDocument} doc
 * @param {number} i
 * @param {() => T} change
 * @param {(result: T) => mupdf.Rect[]} allowed
 * @returns {T}
 */
export function guarded(doc, i, change, allowed) {
  const before = snapshot(doc, i);
  const result = change();
  checkSnapshots(before, snapshot(doc, i), allowed(result));
  return result;
}
