// @ts-check
// Zoom: steps, a typed value, Fit width and Ctrl with the wheel.

import { $, leaveField, noteFocusOrigin, selectOnFocus } from "../dom.js";
import { clampZoom, fitScale } from "./geom.js";
import { S, docOpen, reading } from "../document/state.js";
import { registerFeature } from "../features.js";
import { layout } from "./view.js";

export const STEPS = [0.25, 0.33, 0.5, 0.67, 0.75, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2, 2.5, 3, 4, 5, 6, 8];
/** A step counts as above or below the zoom only beyond this. */
const STEP_TOLERANCE = 0.001;

/**
 * @param {number} scale
 * @param {boolean} [fit] the zoom follows the view's width
 */
export function setZoom(scale, fit = false) {
  S.scale = clampZoom(scale);
  S.fit = fit;
  layout(true);
}

/**
 * One step up (direction above 0) or down; turns Fit width off even when the
 * zoom is already at the end of the steps.
 * @param {number} direction
 */
export function zoomStep(direction) {
  const s = S.scale;
  const next =
    direction > 0
      ? STEPS.find((t) => t > s + STEP_TOLERANCE)
      : [...STEPS].reverse().find((t) => t < s - STEP_TOLERANCE);
  setZoom(next ?? s);
}

export function fitWidth() {
  setZoom(fitScale(), true);
}

export function wireZoom() {
  registerFeature({
    name: "zoom",
    controls: ["zout", "zin", "zoomv", "zfit"],
    keys: [
      {
        phase: "command",
        when: (k) => k.ctrl && (k.key === "=" || k.key === "+") && reading(),
        act: () => zoomStep(1),
      },
      { phase: "command", when: (k) => k.ctrl && k.key === "-" && reading(), act: () => zoomStep(-1) },
      { phase: "command", when: (k) => k.ctrl && k.key === "0" && reading(), act: () => setZoom(1) },
    ],
  });
  $("zin").addEventListener("click", () => zoomStep(1));
  $("zout").addEventListener("click", () => zoomStep(-1));
  $("zfit").addEventListener("click", fitWidth);

  /** @type {HTMLInputElement} */
  const field = $("zoomv");
  selectOnFocus(field);
  noteFocusOrigin(field);
  field.addEventListener("change", () => {
    // 150%, 150 and 1.5 are all read as percentages
    const number = /^\s*(\d+(?:\.\d*)?|\.\d+)/.exec(field.value);
    const percent = number ? Number(number[1]) : 0;
    if (percent > 0) setZoom(percent / 100);
    else field.value = `${Math.round(S.scale * 100)}%`;
    leaveField(field);
  });

  $("view").addEventListener(
    "wheel",
    (/** @type {WheelEvent} */ e) => {
      if (!e.ctrlKey) return;
      e.preventDefault(); // never the web view's own zoom
      if (docOpen()) zoomStep(e.deltaY < 0 ? 1 : -1);
    },
    { passive: false },
  );
}
