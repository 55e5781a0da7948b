// @ts-check
// Pressing and dragging on a page in Comment mode: dragging over text marks
// it (with a live preview), dragging a note moves it, a click opens the
// comment under it or, with the Note tool, a card for a new note.

import { $, el } from "../dom.js";
import { docCall } from "../document/session.js";
import { S } from "../document/state.js";
import { CSS_PX } from "../view/geom.js";
import { ghostBox, cardOpen, closeCard, openCard } from "./card.js";
import { hitComment, quadBox } from "./layer.js";
import { CN, hexRGB, rgbHex } from "./settings.js";
import { commentStep } from "./step.js";

/** @typedef {import("../../protocol.js").CommentRecord} CommentRecord */

/** Pixels the pointer must move before a press becomes a drag. */
const SLOP = 5;

const DONE = { Highlight: "Highlighted", Underline: "Underlined", StrikeOut: "Struck out" };

/**
 * The drag in progress.
 * @typedef {object} Drag
 * @property {HTMLElement} pageEl
 * @property {number} src
 * @property {[number, number]} p
 * @property {[number, number]} q
 * @property {CommentRecord | null} hit
 * @property {{ x: number, y: number }} press
 * @property {boolean} moved
 * @property {boolean} onNote
 * @property {boolean} selecting a `select` request is under way
 * @property {[number, number] | null} asked the `q` of that request
 * @property {HTMLElement | null} preview
 * @property {HTMLElement | null} ghost
 * @property {number} pointer
 */

/** @type {Drag | null} */
let CD = null;

/**
 * The page point of a pointer event over a page element.
 * @param {HTMLElement} pageEl
 * @param {{ clientX: number, clientY: number }} e
 * @returns {[number, number]}
 */
export function pagePt(pageEl, e) {
  const r = pageEl.getBoundingClientRect();
  const z = S.scale * CSS_PX;
  return [(e.clientX - r.left) / z, (e.clientY - r.top) / z];
}

/** @param {PointerEvent} e */
export function onPagePress(e) {
  if (!document.body.classList.contains("commentMode") || e.button !== 0) return;
  const target = e.target instanceof Element ? e.target : null;
  if (target?.closest(".ccard")) return;
  if (cardOpen()) {
    e.preventDefault();
    closeCard(true);
    return;
  }
  const pageEl = /** @type {HTMLElement | null} */ (target?.closest(".page") ?? null);
  if (!pageEl || !pageEl.querySelector("canvas")) return;
  e.preventDefault();
  const src = S.order[Number(pageEl.dataset.i)];
  const p = pagePt(pageEl, e);
  const hit = hitComment(src, p);
  CD = {
    pageEl,
    src,
    p,
    q: p,
    hit,
    press: { x: e.clientX, y: e.clientY },
    moved: false,
    onNote: hit?.type === "Text",
    selecting: false,
    asked: null,
    preview: null,
    ghost: null,
    pointer: e.pointerId,
  };
  pageEl.setPointerCapture(e.pointerId);
  pageEl.addEventListener("pointermove", onMove);
  pageEl.addEventListener("pointerup", onUp);
  pageEl.addEventListener("pointercancel", onCancel);
}

/** @param {PointerEvent} e */
function onMove(e) {
  const d = CD;
  if (!d || e.pointerId !== d.pointer) return;
  if (!d.moved && Math.hypot(e.clientX - d.press.x, e.clientY - d.press.y) < SLOP) return;
  d.moved = true;
  d.q = pagePt(d.pageEl, e);
  if (d.onNote) moveGhost(d);
  else if (CN.tool !== "Note") previewSelection(d);
}

/** @param {Drag} d */
function moveGhost(d) {
  const c = /** @type {CommentRecord} */ (d.hit);
  const z = S.scale * CSS_PX;
  const [x0, y0, x1, y1] = c.rect;
  if (!d.ghost) {
    d.ghost = ghostBox(rgbHex(c.color), 0, 0);
    d.ghost.classList.add("moving");
    d.ghost.style.width = `${(x1 - x0) * z}px`;
    d.ghost.style.height = `${(y1 - y0) * z}px`;
    d.pageEl.append(d.ghost);
    document.body.classList.add("movingNote");
  }
  d.ghost.style.left = `${(x0 + d.q[0] - d.p[0]) * z}px`;
  d.ghost.style.top = `${(y0 + d.q[1] - d.p[1]) * z}px`;
}

/**
 * Shows the letters the drag would mark; one `select` at a time, asked again
 * at once when the pointer moved meanwhile.
 * @param {Drag} d
 */
async function previewSelection(d) {
  if (d.selecting) return;
  d.selecting = true;
  try {
    while (CD === d && d.asked !== d.q) {
      const q = d.q;
      d.asked = q;
      /** @type {number[][]} */
      let quads = [];
      try {
        quads = await docCall("select", { i: d.src, p: d.p, q });
      } catch {
        quads = [];
      }
      if (CD !== d) return;
      showPreview(d, quads);
    }
  } finally {
    d.selecting = false;
  }
}

/**
 * @param {Drag} d
 * @param {number[][]} quads
 */
function showPreview(d, quads) {
  const z = S.scale * CSS_PX;
  if (!d.preview) {
    d.preview = el("div", "cprev");
    d.pageEl.append(d.preview);
  }
  const color = CN.colors[CN.tool];
  d.preview.replaceChildren(
    ...quads.map((quad) => {
      const [x0, y0, x1, y1] = quadBox(quad);
      const b = el("div");
      b.style.left = `${x0 * z}px`;
      b.style.top = `${y0 * z}px`;
      b.style.width = `${(x1 - x0) * z}px`;
      b.style.height = `${(y1 - y0) * z}px`;
      b.style.background = color;
      return b;
    }),
  );
}

/** @param {Drag} d */
function endDrag(d) {
  d.pageEl.removeEventListener("pointermove", onMove);
  d.pageEl.removeEventListener("pointerup", onUp);
  d.pageEl.removeEventListener("pointercancel", onCancel);
  CD = null;
  d.preview?.remove();
  d.ghost?.remove();
  document.body.classList.remove("movingNote");
}

/** @param {PointerEvent} e */
function onCancel(e) {
  if (CD && e.pointerId === CD.pointer) endDrag(CD);
}

/** @param {PointerEvent} e */
function onUp(e) {
  const d = CD;
  if (!d || e.pointerId !== d.pointer) return;
  if (d.moved) d.q = pagePt(d.pageEl, e);
  endDrag(d);
  const tool = CN.tool;
  if (d.onNote && d.moved && d.hit) {
    const [x0, y0] = d.hit.rect;
    commentStep(d.src, "moveNote", { id: d.hit.id, at: [x0 + d.q[0] - d.p[0], y0 + d.q[1] - d.p[1]] });
  } else if (d.moved && tool !== "Note") {
    commentStep(
      d.src,
      "markup",
      { type: tool, p: d.p, q: d.q, author: CN.author, color: hexRGB(CN.colors[tool]) },
      `${DONE[tool]} · click it to add a comment`,
    );
  } else if (d.hit) {
    openCard(d.pageEl, d.src, d.hit, null);
  } else if (tool === "Note") {
    openCard(d.pageEl, d.src, null, d.p);
  }
}
