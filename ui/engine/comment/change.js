// @ts-check
// Adding, changing, moving and deleting comments on a loaded page, as
// standard annotations other programs show: notes (Text with a pop-up) and
// text markup. Coordinates are MuPDF's page space. Each function runs inside
// one journal step (`operation`), which the requests open.

import * as mupdf from "../../mupdf/mupdf.js";
import { entry, findComment, idOf, refNum, MARKUP } from "./read.js";
import { selectQuads } from "./select.js";

/** The side of a new note's rectangle, in points. */
export const NOTE = 20;
/** The size of a note's pop-up, where other viewers show its text. */
const POPUP_W = 220;
const POPUP_H = 110;

export const UNKNOWN_MARKUP = "Unknown kind of markup";
export const NO_TEXT = "There's no text there to mark (scanned pages have none)";

/**
 * Dates and author on a change: the modification date always, the creation
 * date on a new comment, the author when one is given.
 * @param {mupdf.PDFAnnotation} annot
 * @param {string | undefined} author
 * @param {boolean} isNew
 */
export function stamp(annot, author, isNew) {
  // Dates are written in whole seconds.
  const now = new Date(Math.floor(Date.now() / 1000) * 1000);
  if (author) annot.setAuthor(author);
  if (isNew) annot.setCreationDate(now);
  annot.setModificationDate(now);
}

/**
 * Moves a note so that its icon, as drawn, has its top-left corner at `at`,
 * kept on the page. A note is drawn upright even on a rotated page (it has
 * the NoRotate flag), so the move works on the drawn box and shifts /Rect
 * by as much.
 * @param {mupdf.PDFPage} page
 * @param {mupdf.PDFAnnotation} annot
 * @param {mupdf.Point} at
 */
export function placeIcon(page, annot, at) {
  const [x0, y0, x1, y1] = page.getBounds();
  const [bx0, by0, bx1, by1] = annot.getBounds();
  const r = annot.getRect();
  const x = Math.min(x1 - (bx1 - bx0), Math.max(x0, at[0]));
  const y = Math.min(y1 - (by1 - by0), Math.max(y0, at[1]));
  const dx = x - bx0;
  const dy = y - by0;
  annot.setRect([r[0] + dx, r[1] + dy, r[2] + dx, r[3] + dy]);
  annot.update();
}

/**
 * Puts the note's pop-up beside it: on its right when there is room, else on
 * its left. A failure is no reason to lose the change.
 * @param {mupdf.PDFPage} page
 * @param {mupdf.PDFAnnotation} annot
 */
export function placePopup(page, annot) {
  try {
    const [px0, py0, px1] = page.getBounds();
    const [x0, y0, x1] = annot.getRect();
    const left = x1 + 4 + POPUP_W <= px1 ? x1 + 4 : Math.max(px0, x0 - 4 - POPUP_W);
    const top = Math.max(py0, y0);
    annot.setPopup([left, top, left + POPUP_W, top + POPUP_H]);
  } catch (e) {
    console.warn("placing a note's pop-up:", e);
  }
}

/**
 * A new note centred on `at`; answers its id.
 * @param {mupdf.PDFPage} page
 * @param {mupdf.Point} at
 * @param {string} text
 * @param {string | undefined} author
 * @param {mupdf.Color} rgb
 */
export function addNote(page, at, text, author, rgb) {
  const annot = page.createAnnotation("Text");
  annot.setRect([at[0], at[1], at[0] + NOTE, at[1] + NOTE]);
  annot.setIcon("Comment");
  annot.update();
  const [bx0, by0, bx1, by1] = annot.getBounds();
  placeIcon(page, annot, [at[0] - (bx1 - bx0) / 2, at[1] - (by1 - by0) / 2]);
  annot.setColor(rgb);
  annot.setContents(text);
  stamp(annot, author, true);
  placePopup(page, annot);
  annot.update();
  return idOf(annot);
}

/**
 * Refuses a kind of markup that isn't one, before any step begins.
 * @param {string} type
 * @returns {"Highlight" | "Underline" | "StrikeOut" | "Squiggly"}
 */
export function markupKind(type) {
  if (!MARKUP.has(type)) throw new Error(UNKNOWN_MARKUP);
  return /** @type {any} */ (type);
}

/**
 * Marks the letters a selection from `p` to `q` covers; answers the new id.
 * @param {mupdf.PDFPage} page
 * @param {mupdf.StructuredText} stext
 * @param {string} type
 * @param {mupdf.Point} p
 * @param {mupdf.Point} q
 * @param {string | undefined} author
 * @param {mupdf.Color} rgb
 */
export function addMarkup(page, stext, type, p, q, author, rgb) {
  const kind = markupKind(type);
  const quads = selectQuads(stext, p, q);
  if (!quads.length) throw new Error(NO_TEXT);
  const annot = page.createAnnotation(kind);
  annot.setColor(rgb);
  annot.clearQuadPoints();
  for (const quad of quads) annot.addQuadPoint(quad);
  stamp(annot, author, true);
  annot.update();
  return idOf(annot);
}

/**
 * New text for a comment. The author is put on it only when it has none, so
 * an author another program wrote stays.
 * @param {mupdf.PDFPage} page
 * @param {number} id
 * @param {string} text
 * @param {string | undefined} author
 */
export function setText(page, id, text, author) {
  const annot = findComment(page, id);
  annot.setContents(text);
  const has = entry(annot, "T", (value) => value.isString() && value.asString() !== "");
  stamp(annot, has ? undefined : author, false);
  annot.update();
}

/**
 * Moves a note's icon to `at` (its top-left corner), and its pop-up with it.
 * @param {mupdf.PDFPage} page
 * @param {number} id
 * @param {mupdf.Point} at
 */
export function moveNote(page, id, at) {
  const annot = findComment(page, id);
  placeIcon(page, annot, at);
  placePopup(page, annot);
  stamp(annot, undefined, false);
  annot.update();
}

/**
 * Deletes a comment with its direct replies, and the pop-up of each.
 * @param {mupdf.PDFPage} page
 * @param {number} id
 */
export function deleteComment(page, id) {
  const annot = findComment(page, id);
  // Annotations that are direct objects share the id -1 and can't be replied to.
  const replies = id === -1 ? [] : page.getAnnotations().filter((a) => entry(a, "IRT", refNum) === id);
  for (const gone of [...replies, annot]) {
    const popup = entry(gone, "Popup", refNum);
    remove(page, gone);
    if (popup === -1) continue;
    const left = page.getAnnotations().find((a) => idOf(a) === popup);
    if (left) remove(page, left);
  }
}

/**
 * @param {mupdf.PDFPage} page
 * @param {mupdf.PDFAnnotation} annot
 */
function remove(page, annot) {
  page.deleteAnnotation(annot);
  annot.destroy();
}
