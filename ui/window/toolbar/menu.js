// @ts-check
// The File menu under the File button. Features wire their own items.

import { $, restoreFocus } from "../dom.js";
import { pickAndOpen } from "../document/lifecycle.js";
import { registerFeature } from "../features.js";
import { closePopups, openPopup, registerPopup } from "./popups.js";

/** @type {import("./popups.js").Popup} */
const MENU = {
  selector: "#fileMenu, #fileBtn",
  isOpen: () => menuOpen(),
  close: () => setMenu(false),
};

/** Where the focus was when the menu opened: it goes back there when the menu closes. */
let openedFrom = /** @type {Element | null} */ (null);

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
  const wasOpen = !menu.hidden;
  menu.hidden = !open;
  $("fileBtn").classList.toggle("open", open);
  $("fileBtn").setAttribute("aria-expanded", String(open));
  if (open) {
    if (!wasOpen) openedFrom = document.activeElement;
    closePopups(MENU);
    if (focusFirst) enabledItems()[0]?.focus();
  } else if (menu.contains(document.activeElement)) {
    const inside = /** @type {HTMLElement} */ (document.activeElement);
    if (!restoreFocus(openedFrom)) inside.blur();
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

/**
 * Wires a menu item to its action.
 * @param {string} id
 * @param {() => unknown} action
 */
export function menuItem(id, action) {
  $(id).addEventListener("click", () => menuAction(action));
}

export function wireMenu() {
  registerPopup(MENU);
  // A click that came from the keyboard has a click count of 0.
  $("fileBtn").addEventListener("click", (/** @type {MouseEvent} */ e) =>
    setMenu(!menuOpen(), e.detail === 0),
  );
  menuItem("miOpen", pickAndOpen);
  registerFeature({
    name: "menu",
    keys: [
      // The items take the arrow keys while the menu is open.
      {
        phase: "command",
        when: (k) => menuOpen() && !k.ctrl && !k.alt && (k.key === "ArrowDown" || k.key === "ArrowUp"),
        act: (k) => moveMenuFocus(k.key === "ArrowDown" ? 1 : -1),
      },
      {
        phase: "command",
        when: (k) => k.alt && !k.ctrl && k.key === "f",
        act: () => setMenu(!menuOpen(), true),
      },
      {
        phase: "command",
        when: (k) => k.ctrl && k.key === "o",
        act: () => {
          setMenu(false);
          pickAndOpen();
        },
      },
      // Escape closes the open pop-up first.
      { phase: "escape", when: () => !!openPopup(), act: () => openPopup()?.close() },
    ],
  });
}
