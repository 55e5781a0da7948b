// @ts-check
// The one keyboard handler of the window. Rules are tried in phases: modal
// rules first (an open dialog owns the keyboard), then the rules of open
// editors, then commands; Escape undoes the innermost thing that is open or
// on. A rule that matches acts and keeps the key from the web view's own
// handling (a modal rule only when its action answers true).

import { undo } from "../document/history.js";
import { features } from "../features.js";
import { escapeMode } from "./modes.js";

/**
 * A key press as the rules see it.
 * @typedef {object} KeyInfo
 * @property {string} key `KeyboardEvent.key`, lower-cased when it is one character
 * @property {boolean} ctrl Ctrl (or the command key)
 * @property {boolean} shift
 * @property {boolean} alt
 * @property {boolean} typing the focus is in a text field
 * @property {boolean} del Delete or Backspace
 */

/**
 * @typedef {object} KeyRule
 * @property {"modal" | "editor" | "command" | "escape"} phase
 * @property {(k: KeyInfo) => boolean} when
 * @property {(k: KeyInfo) => unknown} act a modal rule answers true to keep the key from the web view
 */

/** The window's own rules, after the features' rules of the same phase. */
/** @type {KeyRule[]} */
const OWN = [
  {
    phase: "command",
    when: (k) => k.ctrl && (k.key === "z" || k.key === "y") && !k.typing,
    act: (k) => undo(k.key === "y" || k.shift),
  },
  // The web view's find and reload keys would lose the document.
  { phase: "command", when: (k) => k.ctrl && (k.key === "f" || k.key === "r"), act: () => {} },
];

export function wireKeys() {
  window.addEventListener("keydown", onKey);
  // The web view's own context menu only over input fields.
  window.addEventListener("contextmenu", (e) => {
    if (!(e.target instanceof HTMLInputElement)) e.preventDefault();
  });
}

/** @param {EventTarget | null} target */
function isTyping(target) {
  return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement;
}

/**
 * @param {KeyRule["phase"]} phase
 * @returns {KeyRule[]}
 */
function rules(phase) {
  return [...features().flatMap((f) => f.keys ?? []), ...OWN].filter((rule) => rule.phase === phase);
}

/** @param {KeyboardEvent} e */
function onKey(e) {
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  /** @type {KeyInfo} */
  const k = {
    key,
    ctrl: e.ctrlKey || e.metaKey,
    shift: e.shiftKey,
    alt: e.altKey,
    typing: isTyping(e.target),
    del: key === "Delete" || key === "Backspace",
  };
  for (const rule of rules("modal")) {
    if (!rule.when(k)) continue;
    if (rule.act(k) === true) e.preventDefault();
    return;
  }
  for (const phase of /** @type {const} */ (["editor", "command"])) {
    const rule = rules(phase).find((r) => r.when(k));
    if (rule) {
      e.preventDefault();
      rule.act(k);
      return;
    }
  }
  if (key !== "Escape") return;
  const inner = rules("escape").find((r) => r.when(k));
  if (inner) inner.act(k);
  else escapeMode();
}
