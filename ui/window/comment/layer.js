// @ts-check
// The comment layer over each rendered page, in every mode: one box per
// comment, through which notes open with a click when no editing mode is on;
// and which comment lies under a point.

import { el } from "../dom.js";
import { S } from "../document/state.js";
import { CSS_PX } from "../view/geom.js";
import { pageData } from "../view/textlayer.js";

/** @typedef {import("../../protocol.js").CommentRecord} CommentRecord */

/** Where a comment's card is open, so a new layer marks its box. */
export const SEL = {
  /** @type {{ src: number, id: number } | null} */
  open: null,
};

/**
 * The layer of boxes for a page's comments at z CSS pixels per point.
 * @param {number} src
 * @param {CommentRecord[]} comments
 * @param {number} z
 */
export function annotLayer(src, comments, z) {
  const layer = el("div", "annotLayer");
  for (const c of comments) {
    const [x0, y0, x1, y1] = c.rect;
    const b = el("div", c.type === "Text" ? "cbox note" : "cbox");
    b.dataset.id = String(c.id);
    b.style.left = `${x0 * z}px`;
    b.style.top = `${y0 * z}px`;
    b.style.width = `${(x1 - x0) * z}px`;
    b.style.height = `${(y1 - y0) * z}px`;
    if (c.text) b.title = (c.author ? `${c.author}: ` : "") + Array.from(c.text).slice(0, 300).join("");
    if (SEL.open?.src === src && SEL.open.id === c.id) b.classList.add("sel");
    layer.append(b);
  }
  return layer;
}

/**
 * Adds the comment layer to a page just rendered in `box`, once its page
 * data is there and if the box still shows that rendering.
 * @param {HTMLElement} box
 * @param {number} src
 */
export async function addCommentLayer(box, src) {
  const canvas = box.querySelector("canvas");
  const gen = S.gen;
  const entry = await pageData(src);
  if (!entry || !entry.comments.length || gen !== S.gen || !canvas || canvas.parentElement !== box) return;
  box.querySelector(".annotLayer")?.remove();
  box.append(annotLayer(src, entry.comments, S.scale * CSS_PX));
}

/**
 * Marks (or unmarks) the box of a comment on the page element.
 * @param {HTMLElement} pageEl
 * @param {number} id
 * @param {boolean} on
 */
export function markBox(pageEl, id, on) {
  for (const b of pageEl.querySelectorAll(`.annotLayer .cbox[data-id="${id}"]`))
    b.classList.toggle("sel", on);
}

/**
 * The comment of page `src` under a page point: a note before anything else,
 * else the smallest; the first on a tie. None without page data.
 * @param {number} src
 * @param {[number, number]} pt
 * @returns {CommentRecord | null}
 */
export function hitComment(src, [x, y]) {
  const comments = S.text.get(src)?.comments ?? [];
  /** @type {CommentRecord | null} */
  let best = null;
  let bestArea = Infinity;
  for (const c of comments) {
    const boxes = c.quads?.length ? c.quads.map(quadBox) : [c.rect];
    if (!boxes.some(([x0, y0, x1, y1]) => x >= x0 - 1 && x <= x1 + 1 && y >= y0 - 1 && y <= y1 + 1)) continue;
    const [x0, y0, x1, y1] = c.rect;
    const area = c.type === "Text" ? 0 : (x1 - x0) * (y1 - y0);
    if (area < bestArea) {
      best = c;
      bestArea = area;
    }
  }
  return best;
}

/**
 * [smallest x, smallest y, largest x, largest y] of a quad's corners.
 * @param {number[]} q
 * @returns {[number, number, number, number]}
 */
export function quadBox(q) {
  return [
    Math.min(q[0], q[2], q[4], q[6]),
    Math.min(q[1], q[3], q[5], q[7]),
    Math.max(q[0], q[2], q[4], q[6]),
    Math.max(q[1], q[3], q[5], q[7]),
  ];
}
