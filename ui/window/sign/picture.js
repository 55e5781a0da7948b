// @ts-check
// A photo or scan of a signature: read through the host, reduced to at most
// 1600 pixels on its longer side, its white background made transparent.

import { openDialog, readFile } from "../host.js";

const LONGEST = 1600;
/** At or above this luminance a pixel is paper: fully transparent. */
const WHITE = 225;
/** At or below this luminance a pixel is ink: fully kept. */
const INK = 140;

/**
 * Asks for a PNG or JPEG file with the open dialog; null when none is chosen.
 * @returns {Promise<string | null>}
 */
export async function choosePicture() {
  const path = await openDialog({
    multiple: false,
    directory: false,
    filters: [{ name: "Image", extensions: ["png", "jpg", "jpeg"] }],
  });
  return typeof path === "string" ? path : null;
}

/**
 * The picture at `path`, reduced and with its white removed, as a canvas.
 * @param {string} path
 */
export async function loadPicture(path) {
  const bytes = await readFile(path);
  const bitmap = await decode(bytes);
  try {
    const k = Math.min(1, LONGEST / Math.max(bitmap.width, bitmap.height));
    const canvas = document.createElement("canvas");
    canvas.width = Math.max(1, Math.round(bitmap.width * k));
    canvas.height = Math.max(1, Math.round(bitmap.height * k));
    const ctx = /** @type {CanvasRenderingContext2D} */ (
      canvas.getContext("2d", { willReadFrequently: true })
    );
    ctx.drawImage(bitmap, 0, 0, canvas.width, canvas.height);
    const image = ctx.getImageData(0, 0, canvas.width, canvas.height);
    removeWhite(image.data);
    ctx.putImageData(image, 0, 0);
    return canvas;
  } finally {
    bitmap.close();
  }
}

/**
 * @param {Uint8Array} bytes
 * @returns {Promise<ImageBitmap>}
 */
async function decode(bytes) {
  try {
    return await createImageBitmap(new Blob([/** @type {BlobPart} */ (bytes)]));
  } catch {
    throw new Error("not a picture that can be read (PNG or JPEG)");
  }
}

/**
 * Makes paper transparent and keeps ink: alpha scaled by how dark each pixel
 * is between the two luminances; the colours stay.
 * @param {Uint8ClampedArray} rgba
 */
export function removeWhite(rgba) {
  for (let k = 0; k < rgba.length; k += 4) {
    const l = 0.299 * rgba[k] + 0.587 * rgba[k + 1] + 0.114 * rgba[k + 2];
    const f = l >= WHITE ? 0 : l <= INK ? 1 : (WHITE - l) / (WHITE - INK);
    rgba[k + 3] = Math.round(rgba[k + 3] * f);
  }
}
