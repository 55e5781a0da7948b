// @ts-check
// Changes of the page list that the history and Pages mode share: page
// indexes freed when an insert is undone, and pages whose size changed.

import { notify } from "../features.js";
import { S, forgetText, pagesMode } from "./state.js";
import { setTitle } from "./title.js";
import { layout, refreshPage } from "../view/view.js";

/**
 * Undoing an insert frees the highest page indexes and the next insert
 * reuses them, so nothing of theirs may linger.
 * @param {number[]} srcs
 */
export function forgetPages(srcs) {
  for (const src of srcs) {
    forgetText(src);
    S.sel.delete(src);
    if (S.anchor === src) S.anchor = null;
    notify("pageChanged", src);
  }
}

/**
 * Pages whose size changed (rotated, or a rotation undone or redone).
 * @param {number[]} pages
 * @param {import("./state.js").PageSize[]} sizes in the order of `pages`
 */
export function resized(pages, sizes) {
  pages.forEach((src, k) => {
    if (sizes[k]) S.pages[src] = { w: sizes[k].w, h: sizes[k].h };
  });
  setTitle();
  for (const src of pages) refreshPage(src);
  if (pagesMode()) S.viewStale = true;
  else layout(true);
}
