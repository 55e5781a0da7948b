// @ts-check
// Making a document from page recipes with MuPDF.js, and getting its bytes or
// writing it to a file: the base every other PDF helper here builds on.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import * as mupdf from "../../../ui/mupdf/mupdf.js";

/**
 * The fonts of a document's pages: resource name → one of MuPDF's built-in
 * fonts, added once as a simple font and shared by every page.
 * @typedef {Record<string, string>} FontSet
 */

/** The fonts pages get unless told otherwise. */
export const STANDARD_FONTS = Object.freeze({ F1: "Courier", F2: "Helvetica", F3: "Times-Bold" });

/**
 * One page.
 * @typedef {object} PageRecipe
 * @property {mupdf.Rect} [box] MediaBox, default US Letter
 * @property {mupdf.Rect} [crop] CropBox
 * @property {mupdf.Rotate} [rotate]
 * @property {string} [content] the content stream, naming the fonts of the document's FontSet
 * @property {(doc: mupdf.PDFDocument, page: mupdf.PDFObject) => void} [extra] anything else,
 *   on the page object, once every page is in (so destinations can name later pages)
 */

/** @returns {mupdf.Rect} US Letter in points */
const letter = () => [0, 0, 612, 792];

/**
 * A new document with the given pages.
 * @param {PageRecipe[]} pages
 * @param {FontSet} [fonts]
 * @returns {mupdf.PDFDocument}
 */
export function makeDoc(pages, fonts = STANDARD_FONTS) {
  const doc = new mupdf.PDFDocument();
  const fontDict = doc.addObject(
    Object.fromEntries(Object.entries(fonts).map(([key, name]) => [key, addFont(doc, name)])),
  );
  for (const page of pages) {
    const obj = doc.addPage(page.box ?? letter(), page.rotate ?? 0, { Font: fontDict }, page.content ?? "");
    if (page.crop) obj.put("CropBox", page.crop);
    doc.insertPage(-1, obj);
  }
  pages.forEach((page, i) => page.extra?.(doc, doc.findPage(i)));
  return doc;
}

/**
 * @param {mupdf.PDFDocument} doc
 * @param {string} name
 */
function addFont(doc, name) {
  const font = new mupdf.Font(name);
  const ref = doc.addSimpleFont(font);
  font.destroy();
  return ref;
}

/**
 * The bytes of a document, written with MuPDF's save `options`.
 * @param {mupdf.PDFDocument} doc
 * @param {string} [options]
 * @returns {Uint8Array<ArrayBuffer>}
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
 * @param {string} [options] MuPDF's save options
 * @param {FontSet} [fonts]
 */
export function pdfBytes(pages, options = "", fonts = STANDARD_FONTS) {
  const doc = makeDoc(pages, fonts);
  try {
    return bytesOf(doc, options);
  } finally {
    doc.destroy();
  }
}

/**
 * Writes a document to `path` with MuPDF's save `options`.
 * @param {mupdf.PDFDocument} doc
 * @param {string | URL} path
 * @param {string} [options]
 */
export function writeDoc(doc, path, options = "") {
  const buffer = doc.saveToBuffer(options);
  writeFileSync(path, buffer.asUint8Array());
  buffer.destroy();
}

/**
 * Writes bytes into `dir` under `name` and answers the full path.
 * @param {string} dir
 * @param {string} name e.g. "report.pdf"
 * @param {Uint8Array} bytes
 */
export function writeBytes(dir, name, bytes) {
  const path = join(dir, name);
  writeFileSync(path, bytes);
  return path;
}

/**
 * Text for a PDF string literal: backslashes and parentheses escaped.
 * @param {string} text
 */
export function escapeText(text) {
  return text.replace(/[\\()]/g, (c) => `\\${c}`);
}

/**
 * Content operators that show one line of text with its baseline's start at (x, y).
 * @param {string} font resource name, e.g. "F1"
 * @param {number} size in points
 * @param {number} x
 * @param {number} y PDF space, up from the bottom
 * @param {string} text
 */
export function textAt(font, size, x, y, text) {
  return `BT /${font} ${size} Tf ${x} ${y} Td (${escapeText(text)}) Tj ET`;
}
