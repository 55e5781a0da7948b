// @ts-check
// The comment requests: page coordinates in and out (points from the
// top-left corner of the page's bounds), MuPDF's page space inside, and every
// change one journal step on its page.

import { bounds, needDoc, operation, page, stext } from "../document.js";
import { countComments, listComments } from "./read.js";
import {
  addMarkup,
  addNote,
  deleteComment as deleteIn,
  markupKind,
  moveNote as moveIn,
  setText,
} from "./change.js";
import { selectQuads } from "./select.js";

/** @typedef {import("../../protocol.js").Requests} Requests */
/** @typedef {import("../../protocol.js").Point} Point */
/** @typedef {import("../../protocol.js").Quad} Quad */
/** @typedef {import("../../protocol.js").RGB} RGB */

/**
 * The page bounds' top-left corner: page coordinates plus this are page space.
 * @param {number} i
 */
function origin(i) {
  const [x0, y0] = bounds(i);
  return { x0, y0 };
}

/**
 * @param {number} i
 * @param {unknown} pt
 * @returns {Point}
 */
function toSpace(i, pt) {
  if (!Array.isArray(pt) || pt.length !== 2 || !pt.every(Number.isFinite)) {
    throw new Error(`Not a point: ${JSON.stringify(pt)}`);
  }
  const { x0, y0 } = origin(i);
  return [pt[0] + x0, pt[1] + y0];
}

/**
 * @param {unknown} color
 * @returns {RGB}
 */
function rgb(color) {
  if (
    !Array.isArray(color) ||
    color.length !== 3 ||
    !color.every((c) => Number.isFinite(c) && c >= 0 && c <= 1)
  ) {
    throw new Error(`Not a colour: ${JSON.stringify(color)}`);
  }
  return /** @type {RGB} */ (color);
}

/**
 * Numbers at even places less x0, at odd places less y0.
 * @template {number[]} T
 * @param {T} numbers
 * @param {{ x0: number, y0: number }} o
 * @returns {T}
 */
function fromSpace(numbers, { x0, y0 }) {
  return /** @type {T} */ (numbers.map((n, k) => n - (k % 2 ? y0 : x0)));
}

/** @type {(args: Requests["comments"]["args"]) => Requests["comments"]["value"]} */
export function comments({ i }) {
  const o = origin(i);
  return listComments(page(i)).map((c) => {
    const record = { ...c, rect: fromSpace(c.rect, o) };
    if (c.quads) record.quads = c.quads.map((quad) => fromSpace(quad, o));
    return record;
  });
}

/** @type {(args: Requests["commentCounts"]["args"]) => Requests["commentCounts"]["value"]} */
export function commentCounts() {
  const n = needDoc().countPages();
  const counts = [];
  for (let i = 0; i < n; i++) {
    const found = countComments(page(i));
    if (found) counts.push({ i, n: found });
  }
  return counts;
}

/** @type {(args: Requests["select"]["args"]) => Requests["select"]["value"]} */
export function select({ i, p, q }) {
  const o = origin(i);
  return selectQuads(stext(i), toSpace(i, p), toSpace(i, q)).map((quad) => fromSpace(quad, o));
}

/** @type {(args: Requests["note"]["args"]) => Requests["note"]["value"]} */
export function note({ i, at, text, author, color }) {
  const point = toSpace(i, at);
  const c = rgb(color);
  return operation("Add note", i, () => addNote(page(i), point, String(text ?? ""), author, c));
}

/** @type {(args: Requests["markup"]["args"]) => Requests["markup"]["value"]} */
export function markup({ i, type, p, q, author, color }) {
  const kind = markupKind(type);
  const from = toSpace(i, p);
  const to = toSpace(i, q);
  const c = rgb(color);
  return operation(kind, i, () => addMarkup(page(i), stext(i), kind, from, to, author, c));
}

/** @type {(args: Requests["commentText"]["args"]) => Requests["commentText"]["value"]} */
export function commentText({ i, id, text, author }) {
  operation("Edit comment", i, () => setText(page(i), id, String(text ?? ""), author));
}

/** @type {(args: Requests["moveNote"]["args"]) => Requests["moveNote"]["value"]} */
export function moveNote({ i, id, at }) {
  const point = toSpace(i, at);
  operation("Move note", i, () => moveIn(page(i), id, point));
}

/** @type {(args: Requests["deleteComment"]["args"]) => Requests["deleteComment"]["value"]} */
export function deleteComment({ i, id }) {
  operation("Delete comment", i, () => deleteIn(page(i), id));
}
