// @ts-check
// The colour of the boxes that cover redacted areas: three presets and the
// system's colour picker, remembered on this computer.

import { $ } from "../dom.js";
import { S } from "../document/state.js";
import { readSetting, writeSetting } from "../store.js";
import { recolourMarks } from "./marks.js";

export const RED_COLOR_KEY = "quiltern.redColor";
export const DEFAULT_RED_COLOR = "#d9d9d9";
const HEX = /^#[0-9a-fA-F]{6}$/;

export { hexRGB } from "../colors.js";

/**
 * Makes `c` the box colour: stored, on every mark, on the swatches and in the picker.
 * @param {string} c "#" and six hexadecimal digits
 */
export function setRedColor(c) {
  S.redColor = c;
  writeSetting(RED_COLOR_KEY, c);
  recolourMarks();
  let preset = false;
  for (const swatch of document.querySelectorAll("#redactTools .swatch[data-color]")) {
    const on = /** @type {HTMLElement} */ (swatch).dataset.color === c;
    swatch.classList.toggle("current", on);
    preset ||= on;
  }
  $("redCustom").classList.toggle("current", !preset);
  /** @type {HTMLInputElement} */ ($("redColor")).value = c.toLowerCase();
}

export function wireColors() {
  for (const swatch of document.querySelectorAll("#redactTools .swatch[data-color]")) {
    swatch.addEventListener("click", () =>
      setRedColor(/** @type {string} */ (/** @type {HTMLElement} */ (swatch).dataset.color)),
    );
  }
  const picker = /** @type {HTMLInputElement} */ ($("redColor"));
  $("redCustom").addEventListener("click", () => picker.click());
  picker.addEventListener("input", () => setRedColor(picker.value));
  const stored = readSetting(RED_COLOR_KEY);
  setRedColor(stored !== null && HEX.test(stored) ? stored : DEFAULT_RED_COLOR);
}
