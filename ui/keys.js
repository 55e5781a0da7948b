// @ts-check
// The one keyboard handler of the window. Rules are tried from the top; the
// first that matches acts and keeps the key from the web view's own handling.

import { $ } from "./dom.js";
import { menuOpen, moveMenuFocus, setMenu } from "./menu.js";
import { pickAndOpen } from "./shell.js";
import { reading } from "./state.js";
import { setZoom, zoomStep } from "./zoom.js";

export function wireKeys() {
  window.addEventListener("keydown", onKey);
  // The web view's own context menu only where text is typed.
  window.addEventListener("contextmenu", (e) => {
    if (!(e.target instanceof HTMLInputElement)) e.preventDefault();
  });
}

/** @param {KeyboardEvent} e */
function onKey(e) {
  // The password prompt is modal and handles its own keys (Enter, Escape).
  if ($("pwDlg").open) return;
  const ctrl = e.ctrlKey || e.metaKey;
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  /** @param {() => unknown} action */
  const act = (action) => {
    e.preventDefault();
    action();
  };

  if (menuOpen() && !ctrl && !e.altKey && (key === "ArrowDown" || key === "ArrowUp")) {
    return act(() => moveMenuFocus(key === "ArrowDown" ? 1 : -1));
  }
  if (e.altKey && !ctrl && key === "f") return act(() => setMenu(!menuOpen(), true));
  if (ctrl && !e.altKey && key === "o") {
    return act(() => {
      setMenu(false);
      pickAndOpen();
    });
  }
  if (ctrl && (key === "=" || key === "+") && reading()) return act(() => zoomStep(1));
  if (ctrl && key === "-" && reading()) return act(() => zoomStep(-1));
  if (ctrl && key === "0" && reading()) return act(() => setZoom(1));
  if (ctrl && (key === "f" || key === "r")) return act(() => {});
  if (key === "Escape" && menuOpen()) setMenu(false);
}
