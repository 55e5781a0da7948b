// @ts-check
// The page number: which page is current while scrolling, and going to a
// page by its number.

import { $, leaveField, noteFocusOrigin, selectOnFocus } from "../dom.js";
import { JUMP_OFFSET, boxTop, pageBox, scrollToBox } from "./boxes.js";
import { S, docOpen } from "../document/state.js";
import { registerFeature } from "../features.js";

/**
 * Display position of the current page: the last page whose top is at or
 * above the line one third down the visible area; the first when none is.
 */
export function curPage() {
  const view = $("view");
  const line = view.scrollTop + view.clientHeight / 3;
  const boxes = $("pages").children;
  let lo = 0;
  let hi = boxes.length - 1;
  let current = 0;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (boxTop(/** @type {HTMLElement} */ (boxes[mid])) <= line) {
      current = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return current;
}

export function updatePageNum() {
  const field = $("pnum");
  if (!docOpen() || document.activeElement === field) return;
  field.value = String(curPage() + 1);
}

/**
 * Scrolls to the page at display position n − 1.
 * @param {number} n
 */
export function goPage(n) {
  const box = pageBox(n - 1);
  if (box) scrollToBox(box, 0, JUMP_OFFSET);
}

export function wirePageNum() {
  registerFeature({ name: "page number", controls: ["pnum"] });
  let frame = 0;
  $("view").addEventListener("scroll", () => {
    if (frame) return;
    frame = requestAnimationFrame(() => {
      frame = 0;
      updatePageNum();
    });
  });

  /** @type {HTMLInputElement} */
  const field = $("pnum");
  selectOnFocus(field);
  noteFocusOrigin(field);
  field.addEventListener("change", () => {
    const number = /^\s*(\d+)/.exec(field.value);
    const n = number ? Number(number[1]) : 0;
    if (n >= 1 && n <= S.order.length) goPage(n);
    leaveField(field);
    updatePageNum();
  });
}
