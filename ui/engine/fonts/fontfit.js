// @ts-check
// Whether a line's own font can write new letters: an encoder is trusted only
// when the advances it predicts match where the line really placed its glyphs
// (a wrong character map gives wrong widths).

import * as mupdf from "../../mupdf/mupdf.js";
import { along, isBlankChar, median, fontKey } from "../text/lines.js";
import { pdfEncoder } from "./pdffont.js";
import { glyphEncoder, UNICODE, SYMBOL } from "./glyphenc.js";

/**
 * @typedef {import("../../mupdf/mupdf.js").Font} Font
 * @typedef {import("../../mupdf/mupdf.js").PDFPage} PDFPage
 * @typedef {import("../text/lines.js").TextLine} TextLine
 * @typedef {import("./encoder.js").Encoder} Encoder
 */

/**
 * The verdict that a font can be reused on a line.
 * @typedef {object} Fit
 * @property {Encoder} enc the encoder that passed the check
 * @property {number} letter the line's letter spacing in points
 */

/**
 * How one encoder fares on the pairs of neighbouring visible characters whose
 * first is in `font`: a pair is good when the predicted advance is positive
 * and within max(0.5 pt, 15 %) of the measured one.
 * @param {Encoder} enc
 * @param {Font} font
 * @param {TextLine} line
 * @returns {{ checked: number, good: number, diffs: number[] }}
 */
function check(enc, font, line) {
  const chars = line.chars;
  const key = fontKey(font);
  let checked = 0;
  /** @type {number[]} */
  const diffs = [];
  for (let k = 0; k + 1 < chars.length; k++) {
    const a = chars[k];
    const b = chars[k + 1];
    if ((a.font !== font && fontKey(a.font) !== key) || isBlankChar(a.c) || isBlankChar(b.c)) continue;
    checked++;
    if (enc.code(a.c) === null) continue;
    const actual = along(line, a, b);
    const predicted = enc.adv(a.c) * a.size;
    if (predicted > 0 && Math.abs(actual - predicted) <= Math.max(0.5, 0.15 * predicted)) {
      diffs.push(actual - predicted);
    }
  }
  return { checked, good: diffs.length, diffs };
}

/**
 * Measures `font` on `line`: the PDF's own font object first, then the font
 * program's glyphs by Unicode, then by the symbol range. The first encoder
 * that passes (at least 3 pairs checked and 80 % of them good, or 1 or 2
 * checked and all good) gives the fit. A line without a checkable pair in
 * this font never reuses it.
 * @param {Font} font
 * @param {TextLine} line
 * @returns {Fit | null}
 */
export function measureFit(font, line) {
  const page = /** @type {PDFPage} */ (line.page);
  /** @type {(() => Encoder | null)[]} */
  const candidates = [
    () => pdfEncoder(page, font),
    () => glyphEncoder(font, UNICODE),
    () => glyphEncoder(font, SYMBOL),
  ];
  for (const make of candidates) {
    try {
      const enc = make();
      if (!enc) continue;
      const { checked, good, diffs } = check(enc, font, line);
      // 80 % in whole numbers: good / checked >= 4 / 5.
      const passes = checked >= 3 ? good * 5 >= checked * 4 : checked > 0 && good === checked;
      if (passes && (!enc.font || embeddable(enc.font))) return { enc, letter: median(diffs) };
    } catch {
      // An encoder that fails by an error does not pass.
    }
  }
  return null;
}

/**
 * Whether `font` has a font program that can be added to a document: a
 * Type 3 font, drawn by content streams, has none, and writing with its
 * glyph ids would fail only once the edit is being drawn.
 * @param {Font} font
 * @returns {boolean}
 */
export function embeddable(font) {
  const scratch = new mupdf.PDFDocument();
  try {
    scratch.addFont(font).destroy();
    return true;
  } catch {
    return false;
  } finally {
    scratch.destroy();
  }
}

/**
 * Fits measured per line and font identity; the memory goes with the line.
 * @type {WeakMap<TextLine, Map<number, Fit | null>>}
 */
const BY_LINE = new WeakMap();

/**
 * The fit of `font` on `line` when it passed the check and can write at least
 * one visible character of `text` (the others fall back letter by letter);
 * otherwise null. A line is measured at most once per font.
 * @param {Font} font
 * @param {string} text
 * @param {TextLine} line
 * @returns {Fit | null}
 */
export function originalFontFit(font, text, line) {
  let fits = BY_LINE.get(line);
  if (!fits) BY_LINE.set(line, (fits = new Map()));
  const key = fontKey(font);
  let fit = fits.get(key);
  if (fit === undefined) {
    fit = measureFit(font, line);
    fits.set(key, fit);
  }
  if (!fit) return null;
  for (const c of text) if (!isBlankChar(c) && fit.enc.code(c) !== null) return fit;
  return null;
}
