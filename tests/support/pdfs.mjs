// @ts-check
// Builds the small PDFs the engine tests need, with MuPDF.js itself.
import * as mupdf from "../../ui/mupdf/mupdf.js";

/**
 * @typedef {object} PageRecipe
 * @property {mupdf.Rect} [box] MediaBox, default US Letter
 * @property {mupdf.Rect} [crop] CropBox
 * @property {mupdf.Rotate} [rotate]
 * @property {string} [content] the content stream; fonts F1 Courier, F2 Helvetica, F3 Times-Bold
 * @property {(doc: mupdf.PDFDocument, page: mupdf.PDFObject) => void} [extra] anything else, on the page object
 */

/**
 * @param {mupdf.PDFDocument} doc
 * @returns {mupdf.PDFObject}
 */
function fontResources(doc) {
  return doc.addObject({
    F1: doc.addSimpleFont(new mupdf.Font("Courier")),
    F2: doc.addSimpleFont(new mupdf.Font("Helvetica")),
    F3: doc.addSimpleFont(new mupdf.Font("Times-Bold")),
  });
}

/**
 * A new document with the given pages.
 * @param {PageRecipe[]} pages
 * @returns {mupdf.PDFDocument}
 */
export function makeDoc(pages) {
  const doc = new mupdf.PDFDocument();
  const fonts = fontResources(doc);
  for (const page of pages) {
    const obj = doc.addPage(page.box ?? [0, 0, 612, 792], page.rotate ?? 0, { Font: fonts }, page.content ?? "");
    if (page.crop) obj.put("CropBox", page.crop);
    doc.insertPage(-1, obj);
  }
  pages.forEach((page, i) => page.extra?.(doc, doc.findPage(i)));
  return doc;
}

/**
 * The bytes of a document, written with `options`.
 * @param {mupdf.PDFDocument} doc
 * @param {string} [options]
 * @returns {Uint8Array}
 */
export function bytesOf(doc, options = "") {
  const buffer = doc.saveToBuffer(options);
  const bytes = buffer.asUint8Array().slice();
  buffer.destroy();
  return bytes;
}

/**
 * The bytes of a new PDF with the given pages.
 * @param {PageRecipe[]} pages
 * @param {string} [options]
 */
export function pdfBytes(pages, options = "") {
  const doc = makeDoc(pages);
  const bytes = bytesOf(doc, options);
  doc.destroy();
  return bytes;
}

/**
 * Opens bytes for checking what the engine wrote.
 * @param {Uint8Array} bytes
 * @param {string} [password]
 */
export function reopen(bytes, password) {
  const doc = /** @type {mupdf.PDFDocument} */ (mupdf.Document.openDocument(bytes, "application/pdf"));
  if (password !== undefined) doc.authenticatePassword(password);
  return doc;
}

/**
 * A value of the catalog, as JavaScript (null when absent).
 * @param {mupdf.PDFDocument} doc
 * @param {string} key
 */
export function catalogValue(doc, key) {
  return doc.getTrailer().get("Root", key).valueOf();
}

/**
 * Puts `value` under `key` in the catalog.
 * @param {mupdf.PDFDocument} doc
 * @param {string} key
 * @param {any} value
 */
export function setCatalogValue(doc, key, value) {
  doc.getTrailer().get("Root").put(key, value);
}

/**
 * The info record of an `open` or `unlock` that did not stay locked.
 * @param {import("../../ui/engine/document.js").Info | { locked: true }} reply
 * @returns {import("../../ui/engine/document.js").Info}
 */
export function unlocked(reply) {
  if (!("pages" in reply)) throw new Error("the document stayed locked");
  return reply;
}
