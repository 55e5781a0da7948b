// @ts-check
// Moving through the document from the keyboard, wherever the focus is but in
// a text field, an editor, a dialog or a control that takes the key itself:
// the page view scrolls while reading (and in every editing mode), the grid
// in Pages mode.

import { $ } from "../dom.js";
import { docOpen, pagesMode } from "../document/state.js";
import { registerFeature } from "../features.js";

/** One arrow press scrolls this far, in CSS pixels. */
const LINE = 40;
/** A page key scrolls this share of the visible height, keeping some context. */
const SCREEN = 0.9;

/**
 * The scroll a key asks for: [dx, dy] in CSS pixels, or "top" / "bottom"; null for other keys.
 * @param {import("../toolbar/keys.js").KeyInfo} k
 * @param {HTMLElement} area
 * @returns {[number, number] | "top" | "bottom" | null}
 */
function scrollFor(k, area) {
  if (k.alt) return null;
  if (k.key === "Home" || k.key === "End") return k.key === "Home" ? "top" : "bottom";
  if (k.ctrl) return null;
  const screen = Math.max(LINE, area.clientHeight * SCREEN);
  switch (k.key) {
    case "PageDown":
      return [0, screen];
    case "PageUp":
      return [0, -screen];
    case " ":
      return [0, k.shift ? -screen : screen];
    case "ArrowDown":
      return [0, LINE];
    case "ArrowUp":
      return [0, -LINE];
    case "ArrowRight":
      return [LINE, 0];
    case "ArrowLeft":
      return [-LINE, 0];
    default:
      return null;
  }
}

/**
 * Whether the focused element keeps the key for itself: an editor, a dialog,
 * the page grid (which moves its own focus), a button or link for Space.
 * @param {import("../toolbar/keys.js").KeyInfo} k
 */
function focusTakes(k) {
  if (k.typing || document.querySelector("dialog[open]")) return true;
  const at = document.activeElement;
  if (!(at instanceof HTMLElement)) return false;
  if (at.isContentEditable || at.closest("#grid, [role=menu], [role=dialog], #pop")) return true;
  return (
    k.key === " " &&
    at !== document.body &&
    at.matches("button, a, [role=button], [role=link], input, select")
  );
}

/** The element that scrolls the document in the mode that is on. */
function scrollArea() {
  return pagesMode() ? $("grid") : $("view");
}

/** @param {import("../toolbar/keys.js").KeyInfo} k */
function wanted(k) {
  return docOpen() && scrollFor(k, scrollArea()) !== null && !focusTakes(k);
}

/** @param {import("../toolbar/keys.js").KeyInfo} k */
function scrollByKey(k) {
  const area = scrollArea();
  const by = scrollFor(k, area);
  if (by === "top") area.scrollTo({ top: 0, behavior: "instant" });
  else if (by === "bottom") area.scrollTo({ top: area.scrollHeight, behavior: "instant" });
  else if (by) area.scrollBy({ left: by[0], top: by[1], behavior: "instant" });
}

export function wireScrollKeys() {
  registerFeature({ name: "scroll keys", keys: [{ phase: "command", when: wanted, act: scrollByKey }] });
}
