// @ts-check
// What an encoder is: a way to write characters in one font.

/**
 * @typedef {object} Encoder
 * @property {(c: string) => string | null} code the hexadecimal code that writes
 *   character c (lowercase; two digits for one-byte codes, four for two-byte
 *   codes), or null when the font cannot write it
 * @property {(c: string) => number} adv how far c's glyph advances, in units of
 *   the font size (0 when unknown)
 * @property {(doc: import("../../mupdf/mupdf.js").PDFDocument, page: import("../../mupdf/mupdf.js").PDFPage) => string} res
 *   the font's resource name on the page, adding the font where needed
 * @property {import("../../mupdf/mupdf.js").Font | null} font the MuPDF font drawn
 *   with; null for the PDF's own font object
 */

/**
 * A code as lowercase hexadecimal of `digits` digits.
 * @param {number} code
 * @param {number} digits
 */
export function hex(code, digits) {
  return code.toString(16).padStart(digits, "0");
}
