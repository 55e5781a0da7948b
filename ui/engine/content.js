// @ts-check
// Drawing operators appended to a page, and the numbers written into them.

import * as mupdf from "../mupdf/mupdf.js";
import { holding } from "./held.js";

/**
 * A number as written into a content stream: rounded to `decimals` places,
 * without trailing zeros or a trailing point, never -0, never in exponent form.
 * @param {number} n
 * @param {number} [decimals]
 * @returns {string}
 */
export function num(n, decimals = 4) {
  if (!Number.isFinite(n)) throw new Error(`Cannot write ${n} into a page`);
  if (Math.abs(n) < 1e-9) return "0";
  // From 1e21 on, toFixed writes exponents; such numbers have no fraction.
  if (Math.abs(n) >= 1e21) return BigInt(n).toString();
  let text = n.toFixed(decimals);
  if (text.includes(".")) text = text.replace(/0+$/, "").replace(/\.$/, "");
  if (text === "-0" || text === "0") return "0";
  return text;
}

/**
 * Numbers joined by single spaces, each written with `num`.
 * @param {number[]} numbers
 * @param {number} [decimals]
 */
export function nums(numbers, decimals = 4) {
  return numbers.map((n) => num(n, decimals)).join(" ");
}

/**
 * The text matrix of glyphs of size `size` running along `dir` from `origin`,
 * all in MuPDF's page space (y downwards), turned into the PDF's own
 * coordinates through the inverse of the page transform.
 * @param {mupdf.PDFPage} page
 * @param {[number, number]} origin
 * @param {[number, number]} dir
 * @param {number} size
 * @returns {mupdf.Matrix}
 */
export function textMatrix(page, origin, dir, size) {
  const [dx, dy] = dir;
  /** @type {mupdf.Matrix} */
  const m = [size * dx, size * dy, size * dy, -size * dx, origin[0], origin[1]];
  return mupdf.Matrix.concat(m, mupdf.Matrix.invert(page.getTransform()));
}

/**
 * Draws `ops` after the existing content of a page, wrapped so that whatever
 * state the old content leaves behind (a transform, invisible text and the
 * like) cannot reach the new drawing: [q] + old content + [Q ops].
 * @param {mupdf.PDFDocument} doc
 * @param {mupdf.PDFObject} pageObj
 * @param {string} ops
 */
export function appendContent(doc, pageObj, ops) {
  holding((hold) => {
    const old = hold(pageObj.get("Contents"));
    const list = hold(doc.newArray());
    list.push(hold(doc.addStream("q\n", {})));
    if (old.isArray()) {
      const n = old.length;
      for (let k = 0; k < n; k++) list.push(hold(old.get(k)));
    } else if (old.isStream()) {
      list.push(old);
    }
    list.push(hold(doc.addStream("\nQ\n" + ops + "\n", {})));
    pageObj.put("Contents", list);
  });
}
