// @ts-check
// The signature box being placed on a page (`SG`): dropped by a press, moved
// and resized within the page, then applied (the engine draws it into the
// page, one undoable step) or removed.

import { isDrawn } from "../view/boxes.js";
import { el, errorText } from "../dom.js";
import { changing, pushChange } from "../document/history.js";
import { docCall, isStale } from "../document/session.js";
import { S } from "../document/state.js";
import { setTitle } from "../document/title.js";
import { toast } from "../toast.js";
import { CSS_PX } from "../view/geom.js";
import { refreshPage } from "../view/view.js";
import { firstBox, movedBox, resizedBox } from "./place.js";
import { SV, pngBytes } from "./saved.js";

/**
 * @typedef {object} Placing
 * @property {HTMLElement} el the box on the page
 * @property {number} src the page's index in the file
 * @property {number} x
 * @property {number} y
 * @property {number} w
 * @property {number} h
 * @property {string} png the signature it holds
 */

/** @type {Placing | null} */
let SG = null;
/** @type {Promise<void> | null} the placement being applied, while its request runs */
let sigBusy = null;

/** A box is being placed or applied. */
export const sigOpen = () => SG !== null || sigBusy !== null;
/** A box is being placed. */
export const placing = () => SG !== null;

/** CSS pixels per point at the current zoom. */
const zoomPx = () => S.scale * CSS_PX;

/**
 * A press of the primary button on the pages area in sign mode, outside any box.
 * @param {PointerEvent} e
 * @param {() => void} askForSignature opens the dialog when there is no signature yet
 */
export function pressPage(e, askForSignature) {
  if (SG) {
    closeSig(true).catch((err) => console.error("applying the signature:", err));
    return;
  }
  const target = /** @type {Element | null} */ (e.target);
  const page = /** @type {HTMLElement | null} */ (target?.closest?.(".page") ?? null);
  if (!page || !isDrawn(page)) return;
  const src = S.order[Number(page.dataset.i)];
  if (src === undefined) return;
  const sig = SV.sig;
  if (!sig) {
    askForSignature();
    return;
  }
  const r = page.getBoundingClientRect();
  const at = { x: (e.clientX - r.left) / zoomPx(), y: (e.clientY - r.top) / zoomPx() };
  const box = firstBox(sig, S.pages[src], at);
  SG = { el: boxElement(sig.png), src, ...box, png: sig.png };
  page.append(SG.el);
  showBox(SG);
}

/**
 * @param {string} png
 * @returns {HTMLElement}
 */
function boxElement(png) {
  const box = el("div", "sigbox");
  box.dataset.keep = ""; // outlives a new rendering of its page
  const img = /** @type {HTMLImageElement} */ (el("img"));
  img.src = png;
  img.alt = "";
  img.draggable = false;
  const handle = el("div", "sigHandle");
  handle.title = "Drag to resize";
  const remove = el("button", "sigRemove");
  remove.textContent = "×";
  remove.title = "Remove (Esc)";
  const apply = el("button", "sigApply");
  apply.textContent = "Apply";
  apply.title = "Put it on the page (Enter)";
  box.append(img, handle, remove, apply);
  remove.addEventListener("click", () => closeSig(false));
  apply.addEventListener("click", () => closeSig(true).catch((err) => console.error("applying:", err)));
  box.addEventListener("pointerdown", sigDrag);
  return box;
}

/** @param {Placing} sg */
function showBox(sg) {
  const z = zoomPx();
  Object.assign(sg.el.style, {
    left: `${sg.x * z}px`,
    top: `${sg.y * z}px`,
    width: `${sg.w * z}px`,
    height: `${sg.h * z}px`,
  });
}

/**
 * Dragging the box: the handle resizes, the rest moves, its buttons do neither.
 * @param {PointerEvent} e
 */
function sigDrag(e) {
  e.stopPropagation(); // a press on the box is not a press on the page
  const sg = SG;
  const target = /** @type {Element} */ (e.target);
  if (!sg || e.button !== 0 || target.closest("button")) return;
  e.preventDefault();
  const resize = target.classList.contains("sigHandle");
  const from = { x: sg.x, y: sg.y, w: sg.w, h: sg.h };
  const page = S.pages[sg.src];
  const box = sg.el;
  box.setPointerCapture(e.pointerId);
  /** @param {PointerEvent} m */
  const move = (m) => {
    if (SG !== sg) return;
    const dx = (m.clientX - e.clientX) / zoomPx();
    const dy = (m.clientY - e.clientY) / zoomPx();
    Object.assign(sg, resize ? resizedBox(from, page, dx, dy) : movedBox(from, page, dx, dy));
    showBox(sg);
  };
  const end = () => {
    box.removeEventListener("pointermove", move);
    box.removeEventListener("pointerup", end);
    box.removeEventListener("pointercancel", end);
  };
  box.addEventListener("pointermove", move);
  box.addEventListener("pointerup", end);
  box.addEventListener("pointercancel", end);
}

/**
 * Applies (`apply`) or removes the box being placed; settles once the
 * placement's request is done. While one is being applied, waits for it.
 * @param {boolean} apply
 */
export async function closeSig(apply) {
  if (sigBusy) {
    await sigBusy;
    return;
  }
  const sg = SG;
  if (!sg) return;
  SG = null;
  sg.el.remove();
  if (!apply) return;
  sigBusy = applySig(sg);
  try {
    await sigBusy;
  } finally {
    sigBusy = null;
  }
}

/**
 * Sends the placement to the engine, records it in the history, and renders
 * the page again either way.
 * @param {Placing} sg
 */
async function applySig(sg) {
  const gen = S.docGen;
  const png = pngBytes(sg.png);
  const rect = [sg.x, sg.y, sg.x + sg.w, sg.y + sg.h];
  try {
    await changing(async () => {
      await docCall("sign", { i: sg.src, png, rect }, [png.buffer]);
      if (gen !== S.docGen) return;
      pushChange({ edit: [sg.src] });
      setTitle();
      toast("Signed · Ctrl+Z to undo", 2500);
    });
  } catch (e) {
    if (isStale(e) || gen !== S.docGen) return;
    toast(`Could not sign: ${errorText(e)}`, 5000);
  }
  if (gen === S.docGen) refreshPage(sg.src);
}

/** Forgets a box without applying it, for a window that lost its document. */
export function dropSig() {
  if (SG) SG.el.remove();
  SG = null;
}
