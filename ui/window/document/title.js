// @ts-check
// The document's name in the toolbar and the window's title, with the
// unsaved-changes mark.

import { $ } from "../dom.js";
import { setWindowTitle } from "../host.js";
import { S, dirty } from "./state.js";

export function setTitle() {
  const mark = dirty() ? "• " : "";
  const name = $("name");
  const bold = document.createElement("b");
  bold.textContent = S.name;
  name.replaceChildren(mark, bold);
  name.title = S.path ?? "";
  showWindowTitle(`${mark}${S.name} – Quiltern`);
}

/** @param {string} title */
export function showWindowTitle(title) {
  setWindowTitle(title).catch((e) => console.warn("window title:", e));
}
