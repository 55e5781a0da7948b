// @ts-check
// The standard fonts that letters fall back to, and which one stands in for a font.

import * as mupdf from "../../mupdf/mupdf.js";

/** The twelve Latin standard fonts. */
export const STANDARD = [
  "Courier",
  "Courier-Bold",
  "Courier-Oblique",
  "Courier-BoldOblique",
  "Times-Roman",
  "Times-Bold",
  "Times-Italic",
  "Times-BoldItalic",
  "Helvetica",
  "Helvetica-Bold",
  "Helvetica-Oblique",
  "Helvetica-BoldOblique",
];

/**
 * The standard font for letters that `font` lacks: Courier for monospaced,
 * Times for serif, else Helvetica, with bold and italic kept; Helvetica for none.
 * @param {mupdf.Font | null} font
 * @returns {string}
 */
export function standardFontFor(font) {
  if (!font) return "Helvetica";
  const k = (font.isBold() ? 1 : 0) + (font.isItalic() ? 2 : 0);
  if (font.isMono()) return STANDARD[k];
  if (font.isSerif()) return STANDARD[4 + k];
  return STANDARD[8 + k];
}

/**
 * The built-in standard fonts, made once for the life of the engine: they are
 * constants that every edit may draw with.
 * @type {Map<string, mupdf.Font>}
 */
const MADE = new Map();

/**
 * The MuPDF font of a standard font's name.
 * @param {string} name one of STANDARD
 * @returns {mupdf.Font}
 */
export function standardFont(name) {
  let font = MADE.get(name);
  if (!font) MADE.set(name, (font = new mupdf.Font(name)));
  return font;
}

/**
 * Whether `font` is one of the standard fonts made here (a PDF's own font
 * may carry a standard name and still be another program, a subset say).
 * @param {mupdf.Font} font
 */
export function isStandardFont(font) {
  return MADE.get(font.getName()) === font;
}
