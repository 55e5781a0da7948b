// @ts-check
// Small PDFs for the end-to-end tests, written by MuPDF.js into a folder.

import { writeFileSync } from "node:fs";
import { join } from "node:path";
import * as mupdf from "../../../node_modules/mupdf/dist/mupdf.js";

/**
 * @typedef {object} PdfRecipe
 * @property {string[]} [pages] one line of text per page (Helvetica); default one page "Page 1"
 * @property {[number, number]} [size] page size in points, default US Letter
 * @property {string} [password] encrypts the file (AES-256) with this user and owner password
 * @property {Record<string, string>} [info] document properties, e.g. { Title: "…", CreationDate: "D:…" }
 * @property {{ title: string, page: number }[]} [outline] bookmarks, each to a page index
 */

/**
 * The bytes of a new PDF.
 * @param {PdfRecipe} [recipe]
 * @returns {Uint8Array}
 */
export function pdfBytes({ pages = ["Page 1"], size = [612, 792], password, info = {}, outline = [] } = {}) {
  const doc = new mupdf.PDFDocument();
  try {
    const font = doc.addSimpleFont(new mupdf.Font("Helvetica"));
    for (const text of pages) {
      const content = `BT /F1 24 Tf 72 ${size[1] - 96} Td (${escapePdfText(text)}) Tj ET`;
      const page = doc.addPage([0, 0, size[0], size[1]], 0, { Font: { F1: font } }, content);
      doc.insertPage(-1, page);
    }
    for (const [key, value] of Object.entries(info)) doc.setMetaData(`info:${key}`, value);
    if (outline.length) addOutline(doc, outline);
    const options = password
      ? `encrypt=aes-256,user-password=${password},owner-password=${password}`
      : "";
    const buffer = doc.saveToBuffer(options);
    const bytes = buffer.asUint8Array().slice();
    buffer.destroy();
    return bytes;
  } finally {
    doc.destroy();
  }
}

/**
 * A flat outline: one bookmark per item, each opening its page.
 * @param {mupdf.PDFDocument} doc
 * @param {{ title: string, page: number }[]} items
 */
function addOutline(doc, items) {
  const root = doc.addObject({ Type: "Outlines", Count: items.length });
  const dicts = items.map((item) =>
    doc.addObject({ Title: doc.newString(item.title), Parent: root, Dest: [doc.findPage(item.page), "XYZ", null, null, null] }),
  );
  dicts.forEach((dict, k) => {
    if (k > 0) dict.put("Prev", dicts[k - 1]);
    if (k < dicts.length - 1) dict.put("Next", dicts[k + 1]);
  });
  root.put("First", dicts[0]);
  root.put("Last", dicts[dicts.length - 1]);
  doc.getTrailer().get("Root").put("Outlines", root);
}

/** @param {string} text */
function escapePdfText(text) {
  return text.replace(/[\\()]/g, (c) => `\\${c}`);
}

/**
 * Writes a new PDF into `dir` and answers its full path.
 * @param {string} dir
 * @param {string} name file name, e.g. "report.pdf"
 * @param {PdfRecipe} [recipe]
 */
export function writePdf(dir, name, recipe) {
  const path = join(dir, name);
  writeFileSync(path, pdfBytes(recipe));
  return path;
}

/**
 * What MuPDF says when asked to open these bytes as a PDF, or null when it opens them.
 * @param {Uint8Array} bytes
 */
export function mupdfOpenError(bytes) {
  mupdf.setLog(() => {}); // its repair warnings are expected here
  try {
    mupdf.Document.openDocument(bytes, "application/pdf").destroy();
    return null;
  } catch (e) {
    return /** @type {Error} */ (e).message;
  } finally {
    mupdf.setLog(null);
  }
}

/**
 * What a reader finds in a PDF file: each page's text (lines joined by "\n",
 * trimmed) and size, and its Info entries.
 * @param {Uint8Array} bytes
 * @param {string} [password]
 */
export function readPdf(bytes, password) {
  const doc = mupdf.Document.openDocument(bytes, "application/pdf");
  try {
    const locked = doc.needsPassword();
    if (locked && password !== undefined) doc.authenticatePassword(password);
    /** @type {{ text: string, w: number, h: number }[]} */
    const pages = [];
    for (let i = 0; i < doc.countPages(); i++) {
      const page = doc.loadPage(i);
      const [x0, y0, x1, y1] = page.getBounds();
      const stext = page.toStructuredText();
      pages.push({ text: stext.asText().trim(), w: Math.round(x1 - x0), h: Math.round(y1 - y0) });
      stext.destroy();
      page.destroy();
    }
    /** @type {Record<string, string>} */
    const info = {};
    for (const key of ["Title", "Author", "Subject", "Keywords", "Creator", "Producer", "CreationDate", "ModDate"]) {
      const value = doc.getMetaData(`info:${key}`);
      if (value) info[key] = value;
    }
    return { locked, pages, info };
  } finally {
    doc.destroy();
  }
}

/**
 * The bookmarks of a PDF file as a reader lists them: title and page index.
 * @param {Uint8Array} bytes
 */
export function readOutline(bytes) {
  const doc = mupdf.Document.openDocument(bytes, "application/pdf");
  try {
    /** @type {{ title: string, page: number }[]} */
    const found = [];
    /** @param {ReturnType<mupdf.Document["loadOutline"]> | undefined} items */
    const walk = (items) => {
      for (const item of items ?? []) {
        found.push({ title: item.title ?? "", page: item.page ?? (item.uri ? doc.resolveLink(item.uri) : -1) });
        walk(item.down);
      }
    };
    walk(doc.loadOutline());
    return found;
  } finally {
    doc.destroy();
  }
}
