// @ts-check
// Rendered pages into canvases. Pages come as bitmaps made in the engine's
// worker, already in the web view's own format, so painting one costs this
// thread a copy and no conversion.

/** @typedef {import("../../protocol.js").Bitmap} Image */

/**
 * Lets go of a rendered image without painting it (a render that came back too late).
 * @param {Image} image
 */
export function giveBack(image) {
  image.bitmap.close();
}

/**
 * A canvas of the image's size holding its pixels unchanged. The image is
 * let go afterwards (the canvas holds its own copy).
 * @param {Image} image
 */
export function pixelsCanvas(image) {
  try {
    const canvas = document.createElement("canvas");
    canvas.width = image.w;
    canvas.height = image.h;
    /** @type {CanvasRenderingContext2D} */ (canvas.getContext("2d")).drawImage(image.bitmap, 0, 0);
    return canvas;
  } finally {
    giveBack(image);
  }
}
