// @ts-check
// Which letters a drag over a page would mark: MuPDF's text selection, less
// the pieces that hold no ink (spaces some producers put on empty lines).

import * as mupdf from "../../mupdf/mupdf.js";

/** The most quads one selection may give. */
const MAX_QUADS = 1000;

const WHITESPACE = /^[\t\n\v\f\r \u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]$/;

/**
 * The centres of the letters that are not white space, sorted by y, worked
 * out once per structured text and kept as long as it lives.
 * @typedef {{ ys: Float64Array, xs: Float64Array }} InkPoints
 */

/** @type {WeakMap<mupdf.StructuredText, InkPoints>} */
const INK = new WeakMap();

/**
 * @param {mupdf.StructuredText} stext
 * @returns {InkPoints}
 */
export function inkBoxes(stext) {
  let ink = INK.get(stext);
  if (ink) return ink;
  /** @type {[number, number][]} */
  const points = [];
  stext.walk({
    onChar(c, _origin, _font, _size, quad) {
      if (WHITESPACE.test(c)) return;
      points.push([(quad[0] + quad[2] + quad[4] + quad[6]) / 4, (quad[1] + quad[3] + quad[5] + quad[7]) / 4]);
    },
  });
  points.sort((a, b) => a[1] - b[1]);
  ink = { xs: Float64Array.from(points, (p) => p[0]), ys: Float64Array.from(points, (p) => p[1]) };
  INK.set(stext, ink);
  return ink;
}

/**
 * [x0, y0, x1, y1] of a quad's four corners.
 * @param {mupdf.Quad} quad
 */
export function quadBox(quad) {
  const xs = [quad[0], quad[2], quad[4], quad[6]];
  const ys = [quad[1], quad[3], quad[5], quad[7]];
  return [Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)];
}

/**
 * Some ink point lies in the box, edges included.
 * @param {InkPoints} ink
 * @param {number[]} box
 */
function holdsInk({ xs, ys }, [x0, y0, x1, y1]) {
  // The first point at or below y0, by binary search over the sorted ys.
  let lo = 0;
  let hi = ys.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (ys[mid] < y0) lo = mid + 1;
    else hi = mid;
  }
  for (let k = lo; k < ys.length && ys[k] <= y1; k++) if (xs[k] >= x0 && xs[k] <= x1) return true;
  return false;
}

/**
 * The quads of the letters a selection from `p` to `q` covers, in MuPDF's
 * page space: whole lines between the lines of `p` and `q`, in reading order.
 * @param {mupdf.StructuredText} stext
 * @param {mupdf.Point} p
 * @param {mupdf.Point} q
 * @returns {mupdf.Quad[]}
 */
export function selectQuads(stext, p, q) {
  const ink = inkBoxes(stext);
  return stext.highlight(p, q, MAX_QUADS).filter((quad) => holdsInk(ink, quadBox(quad)));
}
