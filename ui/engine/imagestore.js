// @ts-check
// MuPDF keeps decoded images in its store to draw them again, up to a limit
// far larger than a page needs; and the engine's WebAssembly memory, once
// grown, never shrinks. A scanned document's pages each decode an image of
// several megabytes that the next page does not use: once the pages drawn
// since the store was last emptied decoded more than a few pages' worth, it is
// emptied. Pages of text and drawings decode no large images and keep what
// MuPDF stored for them (fonts, small images).

import * as mupdf from "../mupdf/mupdf.js";
import { holding } from "./held.js";

/** Decoded image bytes drawn before MuPDF's store is emptied. */
export const STORE_IMAGE_BUDGET = 24 << 20;

/** Decoded image bytes drawn since the store was last emptied. */
let drawn = 0;
/** The page drawn last: its tiles, drawn one after another, decode its images once. */
let lastPage = -1;

/**
 * The decoded size of the images a page draws directly, in bytes (4 a pixel).
 * @param {mupdf.PDFPage} page
 */
export function pageImageBytes(page) {
  return holding((hold) => {
    const xobjects = hold(hold(hold(page.getObject()).getInheritable("Resources")).get("XObject"));
    if (!xobjects.isDictionary()) return 0;
    let total = 0;
    xobjects.forEach((value) => {
      const image = hold(hold(value).resolve());
      if (hold(image.get("Subtype")).asName() !== "Image") return;
      const width = hold(image.get("Width")).asNumber();
      const height = hold(image.get("Height")).asNumber();
      if (width > 0 && height > 0) total += width * height * 4;
    });
    return total;
  });
}

/**
 * After a page (or a tile of it) was drawn: empties the store once the images
 * drawn since it was last emptied pass the budget.
 * @param {number} i the page's index
 * @param {mupdf.PDFPage} page
 */
export function afterDrawing(i, page) {
  if (i === lastPage) return;
  lastPage = i;
  try {
    drawn += pageImageBytes(page);
  } catch {
    // Resources MuPDF can't read: it decoded nothing from them either.
  }
  if (drawn < STORE_IMAGE_BUDGET) return;
  mupdf.emptyStore();
  drawn = 0;
}
