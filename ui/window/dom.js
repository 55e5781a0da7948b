// @ts-check
// Small helpers for the window's elements.

/**
 * The element with this id. The markup is fixed, so a missing id is a bug.
 * @param {string} id
 * @returns {any}
 */
export function $(id) {
  const el = document.getElementById(id);
  if (!el) throw new Error(`no element #${id}`);
  return el;
}

/** Device pixels per CSS pixel, read afresh each time (the window can move between screens). */
export function dpr() {
  return window.devicePixelRatio || 1;
}

/**
 * A new element with a class.
 * @param {string} tag
 * @param {string} [className]
 * @returns {HTMLElement}
 */
export function el(tag, className) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  return e;
}

/**
 * The text of a failure, for messages.
 * @param {unknown} e
 */
export function errorText(e) {
  if (e instanceof Error) return e.message;
  return String(e);
}

/**
 * Focusing the field selects its text. A click that gives it the focus would
 * put the caret where it was clicked on release, so that one release is
 * ignored, however long the button was held.
 * @param {HTMLInputElement} field
 */
export function selectOnFocus(field) {
  let focusingClick = false;
  field.addEventListener("mousedown", () => {
    focusingClick = document.activeElement !== field;
  });
  field.addEventListener("focus", () => field.select());
  field.addEventListener("mouseup", (e) => {
    if (focusingClick) e.preventDefault();
    focusingClick = false;
  });
}
