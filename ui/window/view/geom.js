// @ts-check
// Sizes of pages on the screen.

import { $, dpr } from "../dom.js";
import { S } from "../document/state.js";

/** CSS pixels per PDF point at 100% zoom. */
export const CSS_PX = 96 / 72;
export const ZOOM_MIN = 0.1;
export const ZOOM_MAX = 8;
/** Fit width leaves this much of the view's inner width free. */
const FIT_MARGIN = 48;

/** @param {number} z */
export function clampZoom(z) {
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, z));
}

/**
 * The size of page `src` on the screen in whole device pixels.
 * @param {number} src
 */
export function pagePx(src) {
  const page = S.pages[src];
  const f = S.scale * CSS_PX * dpr();
  return {
    w: Math.max(1, Math.round(page.w * f)),
    h: Math.max(1, Math.round(page.h * f)),
  };
}

/** The zoom at which the first page shown fills the view's width less the margin. */
export function fitScale() {
  if (!S.order.length) return 1;
  const page = S.pages[S.order[0]];
  const width = $("view").clientWidth - FIT_MARGIN;
  return clampZoom(width / (page.w * CSS_PX));
}
