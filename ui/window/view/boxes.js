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
 * What shows a page box's pixels: its canvas, or the holder of its tiles; null
 * while the page is not drawn.
 * @param {Element} box
 * @returns {HTMLElement | null}
 */
export function surfaceOf(box) {
  return box.querySelector(":scope > canvas, :scope > .tiles");
}

/**
 * The page box shows the page's pixels.
 * @param {Element} box
 */
export function isDrawn(box) {
  return surfaceOf(box) !== null;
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
  for (const child of box.children) if (!keep.includes(child)) releaseCanvases(child);
  box.replaceChildren(...keep);
  return keep;
}

/**
 * Lets go of the pixels of the canvases in an element that leaves the page
 * column. A canvas taken out of the page keeps its pixels until the garbage
 * collector finds it, which knows nothing of their size: scrolling through a
 * long document would otherwise pile up hundreds of megabytes of them.
 * @param {Element} element
 */
export function releaseCanvases(element) {
  const canvases = element instanceof HTMLCanvasElement ? [element] : element.querySelectorAll("canvas");
  for (const canvas of canvases) {
    canvas.width = 0;
    canvas.height = 0;
  }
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
