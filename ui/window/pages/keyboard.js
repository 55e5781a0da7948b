// @ts-check
// The page grid from the keyboard. The grid is one Tab stop: the tile with
// the focus ring (the cursor) is the only one in the Tab order. Arrows move
// the cursor, Home and End to the ends; Ctrl with them leaves the selection
// alone, Shift selects from the anchor to the cursor (Ctrl+Shift adds that
// range). Space toggles the page under the cursor, Alt with the arrows moves
// the selected pages, Enter opens the page under the cursor.

import { $ } from "../dom.js";
import { S, pagesMode } from "../document/state.js";
import { setMode } from "../toolbar/modes.js";
import { moveSelected } from "./edits.js";
import { G, selected, showSel, tileAt } from "./grid.js";
import { selectOnly } from "./select.js";

/** What the tooltips say about the keyboard. */
export const GRID_KEYS =
  "Arrows move, Space selects, Shift+arrows extend, Alt+arrows move the selected pages, Enter opens a page";

/** @typedef {import("../toolbar/keys.js").KeyInfo} KeyInfo */

const NAV = new Set(["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Home", "End"]);

/** The focus is on a tile of the grid. */
export function gridFocused() {
  return pagesMode() && $("grid").contains(document.activeElement);
}

/** Display position of the cursor, kept within the pages shown. */
function cursorAt() {
  const at = G.cursor === null ? -1 : S.order.indexOf(G.cursor);
  return at >= 0 ? at : Math.min(Math.max(0, G.cursorPos), S.order.length - 1);
}

/** Tiles in one row of the grid, as it wraps now. */
function perRow() {
  const first = tileAt(0);
  if (!first) return 1;
  let n = 0;
  for (const box of $("grid").children) {
    if (/** @type {HTMLElement} */ (box).offsetTop !== first.offsetTop) break;
    n++;
  }
  return Math.max(1, n);
}

/**
 * Puts the cursor on display position k; with `focus`, gives that tile the focus.
 * @param {number} k
 * @param {boolean} focus
 */
export function setCursor(k, focus) {
  if (!S.order.length) return;
  const at = Math.min(Math.max(0, k), S.order.length - 1);
  G.cursor = S.order[at];
  G.cursorPos = at;
  showCursor(focus);
}

/**
 * Only the cursor's tile is in the Tab order.
 * @param {boolean} focus
 */
export function showCursor(focus) {
  const at = cursorAt();
  const grid = $("grid");
  for (let k = 0; k < grid.children.length; k++) {
    /** @type {HTMLElement} */ (grid.children[k]).tabIndex = k === at ? 0 : -1;
  }
  const box = tileAt(at);
  if (focus && box) {
    box.focus({ preventScroll: true });
    box.scrollIntoView({ block: "nearest" });
  }
}

/**
 * The display position an arrow or Home/End moves to from `at`.
 * @param {string} key
 * @param {number} at
 */
function target(key, at) {
  const row = perRow();
  const last = S.order.length - 1;
  if (key === "Home") return 0;
  if (key === "End") return last;
  const step = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -row, ArrowDown: row }[key] ?? 0;
  return Math.min(Math.max(0, at + step), last);
}

/** @param {KeyInfo} k */
function navigate(k) {
  const from = cursorAt();
  const to = target(k.key, from);
  if (k.shift) {
    const anchorAt = S.anchor === null ? -1 : S.order.indexOf(S.anchor);
    const a = anchorAt >= 0 ? anchorAt : from;
    if (anchorAt < 0) S.anchor = S.order[from];
    if (!k.ctrl) S.sel.clear();
    const [lo, hi] = a <= to ? [a, to] : [to, a];
    for (let p = lo; p <= hi; p++) S.sel.add(S.order[p]);
    showSel();
  }
  setCursor(to, true);
}

/** Space: the page under the cursor joins or leaves the selection (Shift: the range from the anchor). */
function toggle(/** @type {KeyInfo} */ k) {
  const at = cursorAt();
  const src = S.order[at];
  if (k.shift) {
    navigate({ ...k, key: "", ctrl: true });
    return;
  }
  if (S.sel.has(src)) S.sel.delete(src);
  else S.sel.add(src);
  S.anchor = src;
  showSel();
}

/**
 * Alt+arrows: the selected pages (or the page under the cursor, when none
 * is) move one place, or one row, and the cursor goes with them.
 * @param {KeyInfo} k
 */
function move(k) {
  if (!S.sel.size) selectOnly(S.order[cursorAt()]);
  const moving = selected();
  const first = S.order.indexOf(moving[0]);
  const last = S.order.indexOf(moving[moving.length - 1]);
  const row = k.key === "ArrowUp" || k.key === "ArrowDown" ? perRow() : 1;
  const back = k.key === "ArrowLeft" || k.key === "ArrowUp" || k.key === "Home";
  let at;
  if (k.key === "Home") at = 0;
  else if (k.key === "End") at = S.order.length;
  else at = back ? Math.max(0, first - row) : Math.min(S.order.length, last + 1 + row);
  if (!S.sel.has(/** @type {number} */ (G.cursor))) G.cursor = moving[0];
  moveSelected(at);
}

/** Enter: the page under the cursor opens in the page view. */
function open() {
  const src = S.order[cursorAt()];
  selectOnly(src);
  S.anchor = src;
  // The tile goes with the grid: the page view takes the focus, so that the
  // keys go on moving through the document.
  setMode("pages", false).then(() => $("view").focus({ preventScroll: true }));
}

/** @type {import("../toolbar/keys.js").KeyRule[]} */
export const GRID_RULES = [
  { phase: "command", when: (k) => gridFocused() && k.alt && !k.ctrl && NAV.has(k.key), act: move },
  { phase: "command", when: (k) => gridFocused() && !k.alt && NAV.has(k.key), act: navigate },
  { phase: "command", when: (k) => gridFocused() && !k.alt && !k.ctrl && k.key === " ", act: toggle },
  { phase: "command", when: (k) => gridFocused() && !k.alt && !k.ctrl && k.key === "Enter", act: open },
];

/** A press on a tile puts the cursor there. */
export function wireGridCursor() {
  $("grid").addEventListener("pointerdown", (/** @type {PointerEvent} */ e) => {
    const hit = e.target instanceof Element ? e.target.closest(".tile") : null;
    if (!(hit instanceof HTMLElement)) return;
    const at = S.order.indexOf(Number(hit.dataset.src));
    if (at >= 0) setCursor(at, false);
  });
}
