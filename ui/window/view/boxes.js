// @ts-check
// The page boxes of the page column: finding them, their position in the
// scrolling view, and emptying them.

import { $ } from "../dom.js";

/** A page reached by number, or by a link without a height, ends this far below the top of the view. */
export const JUMP_OFFSET = 12;

/**
 * The page box at display position k, if there is one.
 * @param {number} k
 * @returns {HTMLElement | null}
 */
export function pageBox(k) {
  const box = $("pages").children[k];
  return box instanceof HTMLElement ? box : null;
}

/**
 * The page box shows the page's pixels: a canvas, or the holder of its tiles.
 * @param {Element} box
 */
export function isDrawn(box) {
  return box.querySelector(":scope > canvas, :scope > .tiles") !== null;
}

/**
 * The top of a page box in the view's scrolled content.
 * @param {HTMLElement} box
 */
export function boxTop(box) {
  const column = $("pages");
  return column.offsetTop + box.offsetTop;
}

/**
 * Empties a page box but for the elements that must outlive a new rendering
 * (an open comment card, a new note's icon: marked with data-keep), which it
 * answers so that they can be put back on top.
 * @param {HTMLElement} box
 * @returns {Element[]}
 */
export function clearBox(box) {
  const keep = [...box.children].filter((c) => c.hasAttribute("data-keep"));
  box.replaceChildren(...keep);
  return keep;
}

/**
 * Scrolls the view so that a page box's top plus `y` ends `offset` px below the view's top.
 * @param {HTMLElement} box
 * @param {number} y
 * @param {number} offset
 */
export function scrollToBox(box, y, offset) {
  $("view").scrollTop = boxTop(box) + y - offset;
}
