// @ts-check
// Replacing a line of text, and adding text on empty space. Everything before
// the first changed character stays exactly as it is; from there on the old
// glyphs are removed and the new text is drawn at the same baseline, in the
// same direction, size and colour. Each request is one step of the journal.

import { needDoc, page, bounds, operation, needPageDict } from "../document.js";
import { holding } from "../held.js";
import { lines, endOf, isBlank } from "./lines.js";
import { commonPrefix, styleNear } from "./linepos.js";
import { prepareText } from "./drawtext.js";
import { removeChars, hasPendingRedactions } from "./removechars.js";
import { guarded } from "../guard.js";

/**
 * @typedef {import("../../mupdf/mupdf.js").PDFDocument} PDFDocument
 * @typedef {import("../../mupdf/mupdf.js").PDFPage} PDFPage
 * @typedef {import("./lines.js").TextLine} TextLine
 * @typedef {import("./drawtext.js").EditResult} EditResult
 */

export const PAGE_CHANGED = "The page changed; please try again";
export const VERTICAL = "Vertical text can't be edited yet";
export const PENDING = "This page has redactions waiting to be applied; text on it can't be edited";

/** The size of added text when none is given, in points. */
export const ADD_SIZE = 11;

/** @type {EditResult} */
const NOTHING_DRAWN = { font: null, substitute: false };

/**
 * Replaces `line` of a loaded page with `text`: the glyphs from the first
 * changed character on are removed and the rest of the new text is drawn in
 * their place. Every check that can fail comes before the first change.
 * @param {PDFDocument} doc
 * @param {PDFPage} pg the live page the line was read from
 * @param {number} pageIndex
 * @param {TextLine} line
 * @param {string} text
 * @returns {EditResult}
 */
export function replaceLine(doc, pg, pageIndex, line, text) {
  if (line.wmode !== 0) throw new Error(VERTICAL);
  if (text === line.text) return { ...NOTHING_DRAWN };
  const old = line.chars.map((ch) => ch.c);
  const now = [...text];
  const p = commonPrefix(old, now);
  const tail = now.slice(p).join("");
  const ref = styleNear(line, p);
  const origin = p < old.length ? line.chars[p].origin : endOf(line.chars[old.length - 1]);
  const draw = isBlank(tail)
    ? null
    : prepareText(tail, { origin, dir: line.dir, size: ref.size, color: ref.color, font: ref.font, line });
  if (p < old.length) {
    if (hasPendingRedactions(pg)) throw new Error(PENDING);
    removeChars(doc, pg, pageIndex, line, p);
  }
  return draw ? draw(doc, pg) : { ...NOTHING_DRAWN };
}

/**
 * Draws `text` on a loaded page from `origin` (MuPDF page space) in black
 * Helvetica of `size` points, spaces at the font's own width.
 * @param {PDFDocument} doc
 * @param {PDFPage} pg
 * @param {string} text
 * @param {[number, number]} origin
 * @param {number} [size]
 * @returns {EditResult}
 */
export function addText(doc, pg, text, origin, size = ADD_SIZE) {
  const draw = prepareText(text, { origin, dir: [1, 0], size, color: [0, 0, 0], font: null, line: null });
  return draw(doc, pg);
}

/**
 * The area an edit of `line` may change: from the first changed glyph to the
 * page's right edge (the new text can be longer), from above the tallest
 * letters to below the descenders.
 * @param {TextLine} line
 * @param {string} text
 * @param {import("../../mupdf/mupdf.js").Rect} pageBounds
 * @returns {import("../../mupdf/mupdf.js").Rect}
 */
function lineBand(line, text, pageBounds) {
  const [bx0, by0, bx1, by1] = line.bbox;
  // A rotated line is replaced whole, inside its box.
  if (Math.abs(line.dir[1]) >= 0.001 || line.dir[0] <= 0) return [bx0 - 1, by0 - 1, bx1 + 1, by1 + 1];
  const p = Math.min(
    commonPrefix(
      line.chars.map((ch) => ch.c),
      [...text],
    ),
    line.chars.length - 1,
  );
  const ch = line.chars[p];
  const size = Math.max(...line.chars.map((c) => c.size), 1);
  const left = Math.min(ch.quad[0], ch.quad[4], ch.origin[0]) - 1;
  const base = ch.origin[1];
  return [left, base - 1.1 * size - 1, pageBounds[2], base + 0.45 * size + 1];
}

/**
 * The area added text may change.
 * @param {[number, number]} origin
 * @param {number} size
 * @param {import("../../mupdf/mupdf.js").Rect} pageBounds
 * @returns {import("../../mupdf/mupdf.js").Rect}
 */
function textBand([x, y], size, pageBounds) {
  return [x - 1, y - 1.1 * size - 1, pageBounds[2], y + 0.45 * size + 1];
}

/**
 * @param {string} what
 * @param {unknown} value
 * @returns {string}
 */
function needText(what, value) {
  if (typeof value !== "string") throw new Error(`${what} needs the text as a string`);
  return value;
}

/**
 * Fails with a clear message when page `i` has no page object to write on.
 * @param {number} i
 */
function changeable(i) {
  holding((hold) => needPageDict(hold(page(i).getObject())));
}

/**
 * Request `editLine`: replaces line `idx` of page `i`, as the `text` request
 * listed it, with `text`; `old` is the line's text as the caller saw it.
 * @param {{ i: number, idx: number, old: string, text: string }} args
 * @returns {EditResult}
 */
export function editLine({ i, idx, old, text }) {
  const doc = needDoc();
  const now = needText("editLine", text);
  const line = Number.isInteger(idx) ? lines(i)[idx] : undefined;
  if (!line || line.text !== old) throw new Error(PAGE_CHANGED);
  changeable(i);
  return operation("Edit text", i, () =>
    guarded(
      doc,
      i,
      () => replaceLine(doc, page(i), i, line, now),
      () => [lineBand(line, now, bounds(i))],
    ),
  );
}

/**
 * Request `addText`: draws `text` with its baseline starting at (x, y), page
 * coordinates of page `i`, at `size` points.
 * @param {{ i: number, x: number, y: number, text: string, size?: number }} args
 * @returns {EditResult}
 */
export function addTextRequest({ i, x, y, text, size }) {
  const doc = needDoc();
  const now = needText("addText", text);
  const [x0, y0] = bounds(i);
  if (!Number.isFinite(x) || !Number.isFinite(y)) throw new Error("addText needs a position");
  const points = size ?? ADD_SIZE;
  if (!Number.isFinite(points) || points <= 0) throw new Error("addText needs a positive size");
  changeable(i);
  const origin = /** @type {[number, number]} */ ([x + x0, y + y0]);
  return operation("Add text", i, () =>
    guarded(
      doc,
      i,
      () => addText(doc, page(i), now, origin, points),
      () => [textBand(origin, points, bounds(i))],
    ),
  );
}
