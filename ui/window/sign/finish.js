// @ts-check
// The finished signature: the picture of the typed name, and trimming to the ink.

import { cssFont } from "./fonts.js";

const TYPED_SIZE = 150;
/** Pixels with alpha above this are ink. */
const INK_ALPHA = 8;
const MARGIN = 6;

/**
 * The typed name in `family` at 150 pixels, in the ink, on a transparent canvas.
 * @param {string} name
 * @param {string} family
 * @param {string} ink
 */
export function typedCanvas(name, family, ink) {
  const canvas = document.createElement("canvas");
  let ctx = /** @type {CanvasRenderingContext2D} */ (canvas.getContext("2d"));
  ctx.font = cssFont(family, TYPED_SIZE);
  canvas.width = Math.ceil(ctx.measureText(name).width + TYPED_SIZE);
  canvas.height = 2 * TYPED_SIZE;
  ctx = /** @type {CanvasRenderingContext2D} */ (canvas.getContext("2d")); // resizing reset its state
  ctx.font = cssFont(family, TYPED_SIZE);
  ctx.fillStyle = ink;
  ctx.textBaseline = "middle";
  ctx.fillText(name, TYPED_SIZE / 2, TYPED_SIZE);
  return canvas;
}

/**
 * The smallest rectangle holding every pixel whose alpha is above 8, with a
 * margin of 6 pixels on every side; null when there is no ink.
 * @param {HTMLCanvasElement} source
 * @returns {HTMLCanvasElement | null}
 */
export function trim(source) {
  const { width, height } = source;
  if (!width || !height) return null;
  const ctx = /** @type {CanvasRenderingContext2D} */ (source.getContext("2d", { willReadFrequently: true }));
  const data = ctx.getImageData(0, 0, width, height).data;
  let x0 = width;
  let y0 = height;
  let x1 = -1;
  let y1 = -1;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      if (data[(y * width + x) * 4 + 3] <= INK_ALPHA) continue;
      if (x < x0) x0 = x;
      if (x > x1) x1 = x;
      if (y < y0) y0 = y;
      if (y > y1) y1 = y;
    }
  }
  if (x1 < 0) return null;
  const out = document.createElement("canvas");
  out.width = x1 - x0 + 1 + 2 * MARGIN;
  out.height = y1 - y0 + 1 + 2 * MARGIN;
  /** @type {CanvasRenderingContext2D} */ (out.getContext("2d")).drawImage(source, MARGIN - x0, MARGIN - y0);
  return out;
}
