// @ts-check
// The modes of the window: at most one of Pages, Edit, Redact, Sign and
// Comment is on, shown by a class on the body and the `active` class of its
// button. Each mode's module adds what happens around the switch.

import { $ } from "./dom.js";
import { hooks } from "./hooks.js";
import { docOpen } from "./state.js";

/** @typedef {"pages" | "edit" | "redact" | "sign" | "comment"} Mode */

/**
 * What a mode's module does around the switch; every step may be left out.
 * @typedef {object} ModeSteps
 * @property {() => void} [entering] before the body class is set
 * @property {() => void} [entered] after it is set
 * @property {() => Promise<void> | void} [leaving] before it is removed
 * @property {() => void} [left] after it is removed
 */

/** In the order in which switching one mode on switches the others off. */
export const MODES = /** @type {const} */ ([
  { mode: "pages", cls: "pagesMode", btn: "pagesBtn" },
  { mode: "edit", cls: "editMode", btn: "editBtn" },
  { mode: "redact", cls: "redactMode", btn: "redactBtn" },
  { mode: "sign", cls: "signMode", btn: "signBtn" },
  { mode: "comment", cls: "commentMode", btn: "commentBtn" },
]);

/** Leaving a mode with an editor applies what it holds. */
const applyEditor = () => hooks.closeEditor(true);

/** @type {Record<Mode, ModeSteps>} */
export const modeSteps = {
  pages: {},
  edit: { leaving: applyEditor },
  redact: {},
  sign: { leaving: applyEditor },
  comment: { leaving: applyEditor },
};

/** @param {Mode} mode */
export function modeOn(mode) {
  return document.body.classList.contains(`${mode}Mode`);
}

/**
 * Switches a mode on or off. Nothing happens when it is already as asked or
 * no document is open; switching one on first switches the others off.
 * @param {Mode} mode
 * @param {boolean} on
 */
export async function setMode(mode, on) {
  if (modeOn(mode) === on || !docOpen()) return;
  const entry = MODES.find((m) => m.mode === mode);
  if (!entry) return;
  const steps = modeSteps[mode];
  if (on) {
    for (const other of MODES) if (other.mode !== mode) await setMode(other.mode, false);
    steps.entering?.();
  } else {
    try {
      await steps.leaving?.();
    } catch (e) {
      console.error(`leaving ${mode} mode:`, e);
    }
  }
  document.body.classList.toggle(entry.cls, on);
  $(entry.btn).classList.toggle("active", on);
  if (on) steps.entered?.();
  else steps.left?.();
}

/** Every mode off without its steps, for a window that lost its document. */
export function clearModes() {
  for (const { cls, btn } of MODES) {
    document.body.classList.remove(cls);
    $(btn).classList.remove("active");
  }
}

export function wireModes() {
  for (const { mode, btn } of MODES) {
    $(btn).addEventListener("click", () => setMode(mode, !modeOn(mode)));
  }
}
