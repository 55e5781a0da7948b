// @ts-check
// Signatures drawn into a page's own content, like ink on paper: a new image
// object (with a soft mask from the picture's alpha) named in the page's
// XObject resources and drawn by an appended content stream. An annotation
// would let viewers move or delete it.

import * as mupdf from "../../mupdf/mupdf.js";
import { appendContent, nums } from "../content.js";
import { bounds, needDoc, operation, page } from "../document.js";
import { holding } from "../held.js";
import { freeName, ownResources } from "../resources.js";

export const UNSUPPORTED_IMAGE = "Unsupported signature image";

/**
 * Request `sign`: draws the PNG picture into `rect` (page coordinates) of page
 * `i`, as one step "Sign".
 * @param {{ i: number, png: Uint8Array | ArrayBuffer, rect: number[] }} args
 */
export function sign({ i, png, rect }) {
  const doc = needDoc();
  const bytes = pngBytes(png);
  const box = signRect(rect);
  const [bx, by] = bounds(i);
  /** @type {mupdf.Rect} */
  const placed = [box[0] + bx, box[1] + by, box[2] + bx, box[3] + by];
  operation("Sign", i, () => placeImage(doc, page(i), bytes, placed));
}

/**
 * @param {unknown} png
 * @returns {Uint8Array}
 */
function pngBytes(png) {
  if (png instanceof Uint8Array) return png;
  if (png instanceof ArrayBuffer) return new Uint8Array(png);
  throw new Error("sign needs the picture's bytes");
}

/**
 * @param {unknown} rect
 * @returns {mupdf.Rect}
 */
function signRect(rect) {
  if (
    !Array.isArray(rect) ||
    rect.length !== 4 ||
    !rect.every((v) => typeof v === "number" && Number.isFinite(v)) ||
    rect[2] <= rect[0] ||
    rect[3] <= rect[1]
  ) {
    throw new Error(`Invalid signature box: ${JSON.stringify(rect)}`);
  }
  return /** @type {mupdf.Rect} */ (rect);
}

/**
 * Adds the picture to the document as new image objects and draws it into
 * `rect`, given in MuPDF's page space (as the page is displayed), so that it
 * stands upright on the screen also on a rotated page.
 * @param {mupdf.PDFDocument} doc
 * @param {mupdf.PDFPage} pdfPage
 * @param {Uint8Array} png
 * @param {mupdf.Rect} rect
 */
export function placeImage(doc, pdfPage, png, rect) {
  holding((hold) => {
    const image = hold(imageObject(doc, png));
    const pageObj = hold(pdfPage.getObject());
    const xobjects = ownResources(doc, pageObj, "XObject", hold);
    /** @type {Set<string>} */
    const keys = new Set();
    xobjects.forEach((val, key) => {
      hold(val);
      keys.add(String(key));
    });
    const name = freeName(keys, "QuSig");
    xobjects.put(name, image);
    const [x0, y0, x1, y1] = rect;
    /** @type {mupdf.Matrix} */
    const unit = [x1 - x0, 0, 0, -(y1 - y0), x0, y1];
    const m = mupdf.Matrix.concat(unit, mupdf.Matrix.invert(pdfPage.getTransform()));
    appendContent(doc, pageObj, `q ${nums(m)} cm /${name} Do Q`);
  });
}

/**
 * The picture as a new colour image (and soft mask when it has alpha), never
 * reusing an image added before: MuPDF's own image adding would hand back an
 * identical image that an undo has since taken out of the document.
 * @param {mupdf.PDFDocument} doc
 * @param {Uint8Array} png
 * @returns {mupdf.PDFObject} the colour image's indirect reference
 */
function imageObject(doc, png) {
  return holding((hold) => {
    const { w, h, c, colour, alpha } = samples(hold, png);
    // Strings become names in MuPDF.js's dictionaries.
    /** @type {Record<string, unknown>} */
    const dict = {
      Type: "XObject",
      Subtype: "Image",
      Width: w,
      Height: h,
      BitsPerComponent: 8,
      ColorSpace: c === 1 ? "DeviceGray" : "DeviceRGB",
    };
    if (alpha) {
      dict.SMask = hold(
        doc.addStream(alpha, {
          Type: "XObject",
          Subtype: "Image",
          Width: w,
          Height: h,
          BitsPerComponent: 8,
          ColorSpace: "DeviceGray",
        }),
      );
    }
    return doc.addStream(colour, dict);
  });
}

/**
 * The picture decoded by MuPDF at full size, split into colour samples (c per
 * pixel, rows from the top) and alpha samples, exactly as the pixmap holds them.
 * @param {<O extends { destroy(): void }>(obj: O) => O} hold
 * @param {Uint8Array} png
 */
function samples(hold, png) {
  const image = hold(new mupdf.Image(png));
  const pix = hold(image.toPixmap());
  const w = pix.getWidth();
  const h = pix.getHeight();
  const a = pix.getAlpha() ? 1 : 0;
  const n = pix.getNumberOfComponents();
  const c = n - a;
  if (c !== 1 && c !== 3) throw new Error(UNSUPPORTED_IMAGE);
  const stride = pix.getStride();
  const pixels = pix.getPixels(); // a view of the library's memory: read at once
  const colour = new Uint8Array(w * h * c);
  const alpha = a ? new Uint8Array(w * h) : null;
  let out = 0;
  for (let y = 0; y < h; y++) {
    let at = y * stride;
    for (let x = 0; x < w; x++) {
      for (let k = 0; k < c; k++) colour[out * c + k] = pixels[at + k];
      if (alpha) alpha[out] = pixels[at + c];
      at += n;
      out++;
    }
  }
  return { w, h, c, colour, alpha };
}
