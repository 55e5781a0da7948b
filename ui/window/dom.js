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

/** @type {WeakMap<HTMLElement, Element | null>} */
const cameFrom = new WeakMap();

/**
 * Gives the focus back to `from` when it can still take it (in the document,
 * shown, enabled); answers whether it did.
 * @param {Element | null | undefined} from
 */
export function restoreFocus(from) {
  if (!(from instanceof HTMLElement) || from === document.body || !from.isConnected) return false;
  if (from.matches(":disabled") || !from.getClientRects().length) return false;
  from.focus();
  return document.activeElement === from;
}

/**
 * Remembers where the focus came from whenever `field` gets it, for `leaveField`.
 * @param {HTMLElement} field
 */
export function noteFocusOrigin(field) {
  field.addEventListener("focus", (/** @type {FocusEvent} */ e) => {
    cameFrom.set(field, e.relatedTarget instanceof Element ? e.relatedTarget : null);
  });
}

/**
 * A field is done (Enter): the focus goes back to where it came from, or
 * leaves the field when that place is gone. Nothing when the field has lost
 * the focus already.
 * @param {HTMLElement} field
 */
export function leaveField(field) {
  if (document.activeElement !== field) return;
  if (!restoreFocus(cameFrom.get(field))) field.blur();
}
