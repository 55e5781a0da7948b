// @ts-check
// The document's name in the toolbar and the window's title, with the
// unsaved-changes mark.

import { $ } from "../dom.js";
import { setShownFile, setWindowTitle } from "../host.js";
import { S, dirty } from "./state.js";

export function setTitle() {
  const mark = dirty() ? "• " : "";
  const name = $("name");
  const bold = document.createElement("b");
  bold.textContent = S.name;
  name.replaceChildren(mark, bold);
  name.title = S.path ?? "";
  showWindowTitle(`${mark}${S.name} – Quiltern`);
  showFile(S.path, mark !== "");
}

let told = "";

/**
 * Lets the host know the file shown, when that or its unsaved state changed.
 * @param {string | null} path
 * @param {boolean} dirty
 */
export function showFile(path, dirty) {
  const now = JSON.stringify([path, dirty]);
  if (now === told) return;
  told = now;
  setShownFile(path, dirty).catch((e) => console.warn("shown file:", e));
}

/** @param {string} title */
export function showWindowTitle(title) {
  setWindowTitle(title).catch((e) => console.warn("window title:", e));
}
