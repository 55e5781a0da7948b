// @ts-check
// The refresh after every change of the page order or of the page list.

import { $ } from "../dom.js";
import { notify } from "../features.js";
import { S, docOpen, pagesMode } from "./state.js";
import { setTitle } from "./title.js";
import { layout } from "../view/view.js";

export function changed() {
  for (const src of [...S.sel]) if (!S.order.includes(src)) S.sel.delete(src);
  $("pcount").textContent = `/ ${S.order.length}`;
  setTitle();
  notify("arranged");
  if (pagesMode()) {
    S.viewStale = true;
  } else if (docOpen()) {
    layout(true);
  }
}
