// @ts-check
// The modes of the window: at most one is on, shown by a class on the body and
// the `active` class of its button. Each mode registers itself with what
// happens around its switch.

import { $ } from "../dom.js";
import { docOpen } from "../document/state.js";

/**
 * A mode, and what it does around the switch; every step may be left out.
 * @typedef {object} Mode
 * @property {string} mode its name: "pages", "edit", …
 * @property {string} cls the body's class while it is on
 * @property {string} btn the id of its toolbar button
 * @property {() => void} [entering] before the body class is set
 * @property {() => void} [entered] after it is set
 * @property {() => Promise<void> | void} [leaving] before it is removed
 * @property {() => void} [left] after it is removed
 * @property {() => boolean} [escape] Escape while it is on: undoes something
 *   inside the mode and answers true, or answers false and the mode goes off
 * @property {Drops} [drops] files dragged over the window while it is on
 */

/**
 * @typedef {object} Drops
 * @property {(at: { x: number, y: number }) => void} over the pointer moved (window coordinates)
 * @property {() => void} leave
 * @property {(paths: string[], at: { x: number, y: number } | null) => void} drop PDF files dropped
 */

/** In the order in which switching one mode on switches the others off. */
/** @type {Mode[]} */
const MODES = [];

/** @param {Mode} mode */
export function registerMode(mode) {
  MODES.push(mode);
  $(mode.btn).setAttribute("aria-pressed", "false");
  $(mode.btn).addEventListener("click", () => setMode(mode.mode, !modeOn(mode.mode)));
}

/** @param {string} mode */
export function modeOn(mode) {
  const entry = MODES.find((m) => m.mode === mode);
  return !!entry && document.body.classList.contains(entry.cls);
}

/** The mode that is on, if any. */
export function activeMode() {
  return MODES.find((m) => document.body.classList.contains(m.cls));
}

/**
 * Switches a mode on or off. Nothing happens when it is already as asked or
 * no document is open; switching one on first switches the others off.
 * @param {string} mode
 * @param {boolean} on
 */
export async function setMode(mode, on) {
  if (modeOn(mode) === on || !docOpen()) return;
  const entry = MODES.find((m) => m.mode === mode);
  if (!entry) return;
  if (on) {
    for (const other of MODES) if (other !== entry) await setMode(other.mode, false);
    entry.entering?.();
  } else {
    try {
      await entry.leaving?.();
    } catch (e) {
      console.error(`leaving ${mode} mode:`, e);
    }
  }
  document.body.classList.toggle(entry.cls, on);
  $(entry.btn).classList.toggle("active", on);
  $(entry.btn).setAttribute("aria-pressed", String(on));
  if (on) entry.entered?.();
  else entry.left?.();
}

/** Escape: the active mode undoes what is open inside it, or goes off. */
export function escapeMode() {
  const entry = activeMode();
  if (entry && !entry.escape?.()) setMode(entry.mode, false);
}

/** Every mode off without its steps, for a window that lost its document. */
export function clearModes() {
  for (const { cls, btn } of MODES) {
    document.body.classList.remove(cls);
    $(btn).classList.remove("active");
    $(btn).setAttribute("aria-pressed", "false");
  }
}
