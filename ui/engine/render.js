// @ts-check
// The read-only page requests: a page as pixels, its links, and page sizes.
// Coordinates in replies are page coordinates: points from the top-left corner
// of the page's bounds, y downwards.

import * as mupdf from "../mupdf/mupdf.js";
import { E, cachedRecent, needDoc, page, bounds, pageSize } from "./document.js";
import { transfer } from "../protocol.js";
import { takeBuffer } from "./pixelpool.js";
import { afterDrawing } from "./imagestore.js";

/** @typedef {import("../protocol.js").LinkRecord} LinkRecord */

/**
 * @param {string} what
 * @param {unknown} n
 * @returns {number}
 */
function positive(what, n) {
  if (typeof n !== "number" || !Number.isFinite(n) || n <= 0) {
    throw new Error(`render needs a positive ${what}, not ${n}`);
  }
  return n;
}

/** The largest canvas side, in pixels. */
export const MAX_SIDE = 32767;
/** The largest canvas, in pixels: the web view draws nothing larger. */
export const MAX_AREA = 16384 * 16384;

/**
 * @param {string} what
 * @param {unknown} n
 * @returns {number}
 */
function wholePixels(what, n) {
  const value = positive(what, n);
  if (!Number.isInteger(value)) throw new Error(`render needs a whole number of pixels as ${what}, not ${n}`);
  return value;
}

/**
 * Fails with a message when `w` × `h` pixels are more than a canvas can show.
 * @param {number} w
 * @param {number} h
 */
function checkCanvas(w, h) {
  if (w > MAX_SIDE || h > MAX_SIDE || w * h > MAX_AREA) {
    throw new Error(
      `The page is too large to draw at ${w} × ${h} pixels (at most ${MAX_SIDE} a side and ${MAX_AREA} in all)`,
    );
  }
}

/**
 * The part `clip` of a `w` × `h` image, checked: whole pixels inside the image.
 * @param {unknown} clip
 * @param {number} w
 * @param {number} h
 * @returns {import("../protocol.js").PixelRect}
 */
function checkClip(clip, w, h) {
  const c = /** @type {Record<string, unknown>} */ (clip);
  if (typeof clip !== "object" || clip === null)
    throw new Error("render needs clip as a rectangle of pixels");
  const x = c.x;
  const y = c.y;
  if (
    !Number.isInteger(x) ||
    !Number.isInteger(y) ||
    /** @type {number} */ (x) < 0 ||
    /** @type {number} */ (y) < 0
  ) {
    throw new Error(`render needs the clip's corner in whole pixels inside the page, not ${x}, ${y}`);
  }
  const rect = {
    x: /** @type {number} */ (x),
    y: /** @type {number} */ (y),
    w: wholePixels("clip width", c.w),
    h: wholePixels("clip height", c.h),
  };
  if (rect.x + rect.w > w || rect.y + rect.h > h) {
    throw new Error(
      `The clip ${rect.w} × ${rect.h} at ${rect.x}, ${rect.y} is not inside the page's ${w} × ${h} pixels`,
    );
  }
  return rect;
}

/**
 * Request `render`: page `i` drawn into exactly `w` × `h` pixels, or at `scale`
 * pixels per point; with `clip`, only that part of the image. The RGBA pixels
 * are moved to the caller.
 * @param {{ i: number, w?: number, h?: number, scale?: number, clip?: import("../protocol.js").PixelRect }} args
 */
export function render({ i, w, h, scale, clip }) {
  const p = page(i);
  const [x0, y0, x1, y1] = p.getBounds();
  if (!w) {
    const s = positive("scale", scale);
    w = Math.max(1, Math.round((x1 - x0) * s));
    h = Math.max(1, Math.round((y1 - y0) * s));
  } else {
    w = wholePixels("width", w);
    h = wholePixels("height", h);
  }
  // What is drawn must fit a canvas; a page drawn in tiles only needs sides a canvas could have.
  const part = clip === undefined ? { x: 0, y: 0, w, h } : checkClip(clip, w, h);
  if (w > MAX_SIDE || h > MAX_SIDE) checkCanvas(w, h);
  checkCanvas(part.w, part.h);
  const matrix = mupdf.Matrix.concat(
    mupdf.Matrix.translate(-x0, -y0),
    mupdf.Matrix.scale(w / (x1 - x0), h / (y1 - y0)),
  );
  // Drawn straight into RGBA over opaque white, the pixels need one copy
  // out of MuPDF's memory and no widening from RGB; blending over an opaque
  // backdrop gives the same colours (at most one step of rounding apart).
  const pixmap = new mupdf.Pixmap(
    mupdf.ColorSpace.DeviceRGB,
    [part.x, part.y, part.x + part.w, part.y + part.h],
    true,
  );
  try {
    pixmap.clear(255);
    const device = new mupdf.DrawDevice(matrix, pixmap);
    try {
      displayList(i, p).run(device, mupdf.Matrix.identity);
      device.close();
    } finally {
      device.destroy();
    }
    const image = rgba(pixmap);
    afterDrawing(i, p);
    return transfer(image, [image.data.buffer]);
  } finally {
    pixmap.destroy();
  }
}

/** Display lists kept: about the pages a view shows at once. */
const LISTS_KEPT = 8;

/**
 * Page `i` as a display list: read once, drawn at any size. Drawing from a list
 * costs no more than drawing the page straight away, and a page drawn again at
 * another zoom skips reading its content; the lists of the pages drawn last are
 * kept until the document changes.
 * @param {number} i a page index already checked (`page`)
 * @param {mupdf.PDFPage} p that page
 * @returns {mupdf.DisplayList}
 */
function displayList(i, p) {
  return cachedRecent(
    E.lists,
    i,
    () => p.toDisplayList(),
    LISTS_KEPT,
    (old) => old.destroy(),
  );
}

/**
 * The pixmap's pixels as rows of red, green, blue and alpha, without gaps,
 * copied out of MuPDF's memory into a pooled buffer (which may be longer).
 * @param {mupdf.Pixmap} pixmap an RGB pixmap with alpha
 * @returns {{ w: number, h: number, data: Uint8Array<ArrayBuffer> }}
 */
function rgba(pixmap) {
  const w = pixmap.getWidth();
  const h = pixmap.getHeight();
  const stride = pixmap.getStride();
  const clamped = pixmap.getPixels();
  const samples = new Uint8Array(clamped.buffer, clamped.byteOffset, clamped.byteLength);
  const row = w * 4;
  const data = new Uint8Array(takeBuffer(row * h), 0, row * h);
  if (stride === row) {
    data.set(samples.subarray(0, row * h));
  } else {
    for (let y = 0; y < h; y++) data.set(samples.subarray(y * stride, y * stride + row), y * row);
  }
  return { w, h, data };
}

// A URI that starts with a scheme leaves the document; MuPDF writes links
// inside the document as "#page=..." or "#nameddest=...".
const SCHEME = /^[A-Za-z0-9_][A-Za-z0-9_+,.-]*:/;

// Destinations that show a whole page or its width carry no vertical position.
const NO_Y = new Set(["Fit", "FitB", "FitV", "FitBV"]);

/**
 * Request `links`: the link records of page `i`, in MuPDF's order. A link whose
 * destination cannot be resolved is left out.
 * @param {{ i: number }} args
 * @returns {LinkRecord[]}
 */
export function links({ i }) {
  const p = page(i);
  const [x0, y0] = p.getBounds();
  const all = p.getLinks();
  /** @type {LinkRecord[]} */
  const records = [];
  try {
    for (const link of all) {
      try {
        const record = linkRecord(link, x0, y0);
        if (record) records.push(record);
      } catch {
        // A link that cannot be read or resolved is left out; the others still count.
      }
    }
  } finally {
    for (const link of all) link.destroy();
  }
  return records;
}

/**
 * @param {mupdf.Link} link
 * @param {number} x0
 * @param {number} y0
 * @returns {LinkRecord | null}
 */
function linkRecord(link, x0, y0) {
  const r = link.getBounds();
  /** @type {LinkRecord} */
  const record = { x: r[0] - x0, y: r[1] - y0, w: r[2] - r[0], h: r[3] - r[1] };
  const uri = link.getURI();
  if (SCHEME.test(uri)) {
    record.uri = uri;
    return record;
  }
  const dest = needDoc().resolveLinkDestination(link);
  if (!(dest.page >= 0)) return null;
  record.page = dest.page;
  if (Number.isFinite(dest.y) && !NO_Y.has(dest.type)) {
    record.destY = dest.y - bounds(dest.page)[1];
  }
  return record;
}

/**
 * Request `sizes`: the size of each listed page, in the same order.
 * @param {{ pages: number[] }} args
 * @returns {{ w: number, h: number }[]}
 */
export function sizes({ pages }) {
  if (!Array.isArray(pages)) throw new Error("sizes needs a list of page indexes");
  return pages.map((i) => pageSize(i));
}
