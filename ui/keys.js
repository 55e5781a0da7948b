// @ts-check
// The one keyboard handler of the window. Rules are tried from the top; the
// first that matches acts and keeps the key from the web view's own handling
// (the dialogs' rules only for Escape, the last rule never).

import { $ } from "./dom.js";
import { undo } from "./history.js";
import { hooks } from "./hooks.js";
import { menuOpen, moveMenuFocus, setMenu } from "./menu.js";
import { modeOn, setMode } from "./modes.js";
import { pickAndOpen } from "./shell.js";
import { pagesMode, reading } from "./state.js";
import { setZoom, zoomStep } from "./zoom.js";

export function wireKeys() {
  window.addEventListener("keydown", onKey);
  // The web view's own context menu only over input fields.
  window.addEventListener("contextmenu", (e) => {
    if (!(e.target instanceof HTMLInputElement)) e.preventDefault();
  });
}

/** @param {EventTarget | null} target */
function isTyping(target) {
  return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement;
}

/** @param {KeyboardEvent} e */
function onKey(e) {
  // The password prompt is modal and handles its own keys (Enter, Escape).
  if ($("pwDlg").open) return;
  const ctrl = e.ctrlKey || e.metaKey;
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  const typing = isTyping(e.target);
  const del = key === "Delete" || key === "Backspace";
  /** @param {() => unknown} action */
  const act = (action) => {
    e.preventDefault();
    action();
  };

  if (hooks.sigDialogOpen()) {
    if (key === "Escape") act(hooks.closeSigDialog);
    return;
  }
  if (hooks.shareDialogOpen()) {
    if (key === "Escape") act(hooks.closeShareDialog);
    return;
  }
  if (key === "Enter" && hooks.placingSignature() && !typing) return act(hooks.applySignature);
  if (del && hooks.cardShowsComment() && !typing) return act(hooks.deleteCardComment);
  // Menu items take the arrow keys while the menu is open.
  if (menuOpen() && !ctrl && !e.altKey && (key === "ArrowDown" || key === "ArrowUp")) {
    return act(() => moveMenuFocus(key === "ArrowDown" ? 1 : -1));
  }
  if (e.altKey && !ctrl && key === "f") return act(() => setMenu(!menuOpen(), true));
  if (ctrl && key === "o") {
    return act(() => {
      setMenu(false);
      pickAndOpen();
    });
  }
  if (ctrl && key === "s") {
    return act(() => {
      setMenu(false);
      hooks.save(e.shiftKey);
    });
  }
  if (ctrl && (key === "z" || key === "y") && !typing) {
    return act(() => undo(key === "y" || e.shiftKey));
  }
  if (ctrl && (key === "=" || key === "+") && reading()) return act(() => zoomStep(1));
  if (ctrl && key === "-" && reading()) return act(() => zoomStep(-1));
  if (ctrl && key === "0" && reading()) return act(() => setZoom(1));
  if (ctrl && key === "a" && pagesMode()) return act(hooks.selectAll);
  if (del && pagesMode() && !typing) return act(hooks.deleteSelected);
  if (ctrl && key === "p") return act(hooks.print);
  if (ctrl && (key === "f" || key === "r")) return act(() => {});
  if (key === "Escape") escape();
}

/** Escape undoes the innermost thing that is open or on. */
function escape() {
  if (menuOpen()) return setMenu(false);
  if (hooks.popOpen()) return hooks.closePop();
  if (pagesMode() && hooks.clearSelection()) return;
  if (hooks.placingSignature()) return hooks.discardSignature();
  if (hooks.cardOpen()) return hooks.closeCard();
  if (modeOn("comment")) return setMode("comment", false);
  if (modeOn("sign")) return setMode("sign", false);
  if (modeOn("edit")) return setMode("edit", false);
  if (modeOn("redact")) {
    if (!hooks.blurRedactFind()) setMode("redact", false);
    return;
  }
  setMode("pages", false);
}
