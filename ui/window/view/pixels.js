// @ts-check
// Rendered pixels into canvases, and their buffers back to the engine, which
// draws its next pages into them.

import { call } from "../document/session.js";

/** @typedef {{ w: number, h: number, data: ArrayBuffer | Uint8Array }} Image */

/**
 * The buffer under an image's pixels.
 * @param {Image} image
 * @returns {ArrayBuffer}
 */
function bufferOf(image) {
  const data = image.data;
  return data instanceof ArrayBuffer ? data : /** @type {ArrayBuffer} */ (data.buffer);
}

/**
 * Hands the pixels' buffer back to the engine without painting it (a render
 * that came back too late): `image.data` is empty afterwards.
 * @param {Image} image
 */
export function giveBack(image) {
  const buffer = bufferOf(image);
  // A failed hand-back only costs the engine an allocation.
  call("recycle", { buffers: [buffer] }, [buffer]).catch(() => {});
}

/**
 * A canvas holding rendered pixels unchanged (RGBA rows, as the engine renders
 * them). The pixels' buffer then goes back to the engine for its next render:
 * `image.data` is empty afterwards.
 * @param {{ w: number, h: number, data: ArrayBuffer | Uint8Array }} image
 */
export function pixelsCanvas(image) {
  const canvas = document.createElement("canvas");
  canvas.width = image.w;
  canvas.height = image.h;
  const data = image.data;
  const pixels = /** @type {Uint8ClampedArray<ArrayBuffer>} */ (
    data instanceof ArrayBuffer
      ? new Uint8ClampedArray(data)
      : new Uint8ClampedArray(data.buffer, data.byteOffset, data.byteLength)
  );
  /** @type {CanvasRenderingContext2D} */ (canvas.getContext("2d")).putImageData(
    new ImageData(pixels.subarray(0, image.w * image.h * 4), image.w, image.h),
    0,
    0,
  );
  // The canvas holds its own copy now.
  giveBack(image);
  return canvas;
}
