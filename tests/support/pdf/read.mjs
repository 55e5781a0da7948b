// @ts-check
// Reading back what was written: a file opened again, what a reader finds in it
// (page texts and sizes, Info), catalog entries, and what MuPDF says of bytes
// that are no PDF.
import * as mupdf from "../../../ui/mupdf/mupdf.js";

/**
 * Opens bytes as a PDF, unlocked with `password` when given. The caller destroys it.
 * @param {Uint8Array} bytes
 * @param {string} [password]
 */
export function reopen(bytes, password) {
  const doc = mupdf.Document.openDocument(bytes, "application/pdf").asPDF();
  if (!doc) throw new Error("MuPDF opened the bytes as something other than a PDF");
  if (password !== undefined) doc.authenticatePassword(password);
  return doc;
}

/** The Info entries `readPdf` reports. */
const INFO_KEYS = [
  "Title",
  "Author",
  "Subject",
  "Keywords",
  "Creator",
  "Producer",
  "CreationDate",
  "ModDate",
];

/**
 * What a reader finds in a PDF file: each page's text (lines joined by "\n",
 * trimmed) and size, and its Info entries. `locked` tells whether the file
 * needed a password.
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
      const stext = page.toStructuredText("");
      pages.push({ text: stext.asText().trim(), w: Math.round(x1 - x0), h: Math.round(y1 - y0) });
      stext.destroy();
      page.destroy();
    }
    /** @type {Record<string, string>} */
    const info = {};
    for (const key of INFO_KEYS) {
      const value = doc.getMetaData(`info:${key}`);
      if (value) info[key] = value;
    }
    return { locked, pages, info };
  } finally {
    doc.destroy();
  }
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
    return e instanceof Error ? e.message : String(e);
  } finally {
    mupdf.setLog(null);
  }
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
 * @param {unknown} value anything MuPDF.js makes a PDF object of
 */
export function setCatalogValue(doc, key, value) {
  doc.getTrailer().get("Root").put(key, value);
}
