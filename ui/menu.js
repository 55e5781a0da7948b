// @ts-check
// The File menu under the File button.

import { $ } from "./dom.js";
import { hooks } from "./hooks.js";
import { pickAndInsert } from "./pageedits.js";
import { pickAndOpen } from "./shell.js";

export function menuOpen() {
  return !$("fileMenu").hidden;
}

/** @returns {HTMLButtonElement[]} */
function enabledItems() {
  return [...$("fileMenu").querySelectorAll(".mi")].filter((item) => !item.disabled);
}

/**
 * @param {boolean} open
 * @param {boolean} [focusFirst] focus the first enabled item (the menu was opened from the keyboard)
 */
export function setMenu(open, focusFirst = false) {
  const menu = $("fileMenu");
  menu.hidden = !open;
  $("fileBtn").classList.toggle("open", open);
  if (open) {
    hooks.closePop();
    if (focusFirst) enabledItems()[0]?.focus();
  } else if (menu.contains(document.activeElement)) {
    /** @type {HTMLElement} */ (document.activeElement).blur();
  }
}

/**
 * Moves the focus to the next (1) or previous (−1) enabled item, wrapping around.
 * @param {number} step
 */
export function moveMenuFocus(step) {
  const items = enabledItems();
  if (!items.length) return;
  const at = items.indexOf(/** @type {HTMLButtonElement} */ (document.activeElement));
  const next = at < 0 ? (step > 0 ? 0 : items.length - 1) : (at + step + items.length) % items.length;
  items[next].focus();
}

/**
 * Choosing an item closes the menu, then runs its action.
 * @param {() => unknown} action
 */
export function menuAction(action) {
  setMenu(false);
  action();
}

export function wireMenu() {
  // A click that came from the keyboard has a click count of 0.
  $("fileBtn").addEventListener("click", (/** @type {MouseEvent} */ e) =>
    setMenu(!menuOpen(), e.detail === 0),
  );
  $("miOpen").addEventListener("click", () => menuAction(pickAndOpen));
  $("miSave").addEventListener("click", () => menuAction(() => hooks.save(false)));
  $("miSaveAs").addEventListener("click", () => menuAction(() => hooks.save(true)));
  $("miInsert").addEventListener("click", () => menuAction(pickAndInsert));
  $("miPrint").addEventListener("click", () => menuAction(hooks.print));
  document.addEventListener("click", (e) => {
    const t = e.target instanceof Element ? e.target : null;
    if (t?.closest("#fileMenu, #fileBtn, #tidyBtn, #pop")) return;
    if (menuOpen()) setMenu(false);
    hooks.closePop();
  });
}
