// @ts-check
// One short message at the bottom of the window; a new one replaces it.

import { $ } from "./dom.js";

/** @type {ReturnType<typeof setTimeout> | undefined} */
let timer;

/**
 * @param {string} text
 * @param {number} [ms] how long it stays
 */
export function toast(text, ms = 2200) {
  const box = $("toast");
  box.textContent = text;
  box.classList.add("show");
  clearTimeout(timer);
  timer = setTimeout(() => box.classList.remove("show"), ms);
}

export function hideToast() {
  clearTimeout(timer);
  $("toast").classList.remove("show");
}
