// @ts-check
// Rendered pixels into canvases, and their buffers back to the engine, which
// draws its next pages into them.

import { call } from "../document/session.js";

/** @typedef {import("../../protocol.js").Pixels} Image */

/**
 * Hands the pixels' buffer back to the engine without painting it (a render
 * that came back too late): `image.data` is empty afterwards.
 * @param {Image} image
 */
export function giveBack(image) {
  const buffer = image.data.buffer;
  // A failed hand-back only costs the engine an allocation.
  call("recycle", { buffers: [buffer] }, [buffer]).catch(() => {});
}

/**
 * A canvas holding rendered pixels unchanged (RGBA rows, as the engine renders
 * them). The pixels' buffer then goes back to the engine for its next render:
 * `image.data` is empty afterwards.
 * @param {Image} image
 */
export function pixelsCanvas(image) {
  const canvas = document.createElement("canvas");
  canvas.width = image.w;
  canvas.height = image.h;
  const data = image.data;
  const pixels = new Uint8ClampedArray(data.buffer, data.byteOffset, image.w * image.h * 4);
  /** @type {CanvasRenderingContext2D} */ (canvas.getContext("2d")).putImageData(
    new ImageData(pixels, image.w, image.h),
    0,
    0,
  );
  // The canvas holds its own copy now.
  giveBack(image);
  return canvas;
}
