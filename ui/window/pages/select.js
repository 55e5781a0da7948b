// @ts-check
// Selecting pages in the grid: a plain click, Ctrl to toggle a page, Shift for
// a range from the anchor (Ctrl+Shift adds it), Ctrl+A for every page, Escape
// to clear. A press on a selected page may start a drag.

import { notePress, startDrag } from "./drag.js";
import { showSel } from "./grid.js";
import { S } from "../document/state.js";

/**
 * A press of the primary button in the grid.
 * @param {PointerEvent} e
 */
export function onGridPress(e) {
  if (e.button !== 0 || !e.isPrimary) return;
  const ctrl = e.ctrlKey || e.metaKey;
  const hit = e.target instanceof Element ? e.target.closest(".tile") : null;
  if (!(hit instanceof HTMLElement)) {
    if (!ctrl && !e.shiftKey) {
      S.sel.clear();
      showSel();
    }
    return;
  }
  const src = Number(hit.dataset.src);
  const pos = S.order.indexOf(src);
  if (pos < 0) return;
  notePress(src);
  let collapse = false;
  const anchorAt = S.anchor === null ? -1 : S.order.indexOf(S.anchor);
  if (e.shiftKey && anchorAt >= 0) {
    if (!ctrl) S.sel.clear();
    const [from, to] = anchorAt <= pos ? [anchorAt, pos] : [pos, anchorAt];
    for (let k = from; k <= to; k++) S.sel.add(S.order[k]);
  } else if (ctrl) {
    if (S.sel.has(src)) S.sel.delete(src);
    else S.sel.add(src);
    S.anchor = src;
  } else {
    // A plain click on a selected page selects just that page, unless it starts a drag.
    if (S.sel.has(src)) collapse = true;
    else selectOnly(src);
    S.anchor = src;
  }
  showSel();
  if (!S.sel.has(src)) return;
  startDrag(e, src, collapse, pos);
}

/**
 * The selection becomes one page.
 * @param {number} src
 */
export function selectOnly(src) {
  S.sel.clear();
  S.sel.add(src);
  showSel();
}

/** Ctrl+A: every page shown. */
export function selectAll() {
  for (const src of S.order) S.sel.add(src);
  showSel();
}

/** Escape: clears the selection; false when nothing was selected. */
export function clearSelection() {
  if (!S.sel.size) return false;
  S.sel.clear();
  showSel();
  return true;
}
