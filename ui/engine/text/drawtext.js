// @ts-check
// Drawing text into a page: new text letter by letter in the line's own font
// or the standard font, and single glyphs drawn back exactly where they were.

import { holding } from "../held.js";
import { num, nums, textMatrix, appendContent } from "../content.js";
import { along, isBlankChar, median } from "./lines.js";
import { originalFontFit } from "../fonts/fontfit.js";
import { glyphEncoder, UNICODE } from "../fonts/glyphenc.js";
import { standardFontFor, standardFont } from "../fonts/standard.js";

/**
 * @typedef {import("../../mupdf/mupdf.js").PDFDocument} PDFDocument
 * @typedef {import("../../mupdf/mupdf.js").PDFPage} PDFPage
 * @typedef {import("../../mupdf/mupdf.js").Font} Font
 * @typedef {import("./lines.js").TextLine} TextLine
 * @typedef {import("./lines.js").TextChar} TextChar
 * @typedef {import("../fonts/encoder.js").Encoder} Encoder
 * @typedef {import("../fonts/fontfit.js").Fit} Fit
 */

/** @typedef {import("../../protocol.js").EditResult} EditResult */

/**
 * @typedef {object} TextOpts
 * @property {[number, number]} origin where the text starts, MuPDF page space
 * @property {[number, number]} dir the direction of writing, a unit vector
 * @property {number} size font size in points
 * @property {[number, number, number]} color
 * @property {Font | null} font the reference font (the line's), none for added text
 * @property {TextLine | null} line the line the text continues, none for added text
 */

/** A font name without its subset prefix (six capitals and a plus sign). */
const SUBSET = /^[A-Z]{6}\+/;

/**
 * The typical distance from a space to the next glyph on a line (justified
 * text has wider spaces): the median over spaces followed by a visible
 * character, or null when there is none.
 * @param {TextLine} line
 * @returns {number | null}
 */
export function measuredSpace(line) {
  const gaps = [];
  const chars = line.chars;
  for (let k = 0; k + 1 < chars.length; k++) {
    if (chars[k].c === " " && !isBlankChar(chars[k + 1].c)) gaps.push(along(line, chars[k], chars[k + 1]));
  }
  return gaps.length ? median(gaps) : null;
}

/**
 * Decides the font of every character of `text` before anything changes, and
 * fails when some letter has no font. Returns the step that draws it.
 * @param {string} text
 * @param {TextOpts} opts
 * @returns {(doc: PDFDocument, page: PDFPage) => EditResult}
 */
export function prepareText(text, opts) {
  const fit = opts.font && opts.line ? originalFontFit(opts.font, text, opts.line) : null;
  const standardName = standardFontFor(opts.font);
  const standard = glyphEncoder(standardFont(standardName), UNICODE);
  const encoderOf = (/** @type {string} */ c) => (fit && fit.enc.code(c) !== null ? fit.enc : standard);
  /** @type {string[]} */
  const missing = [];
  for (const c of text) {
    if (c !== " " && encoderOf(c).code(c) === null && !missing.includes(c)) missing.push(c);
  }
  if (missing.length) throw new Error(`No font available for: ${missing.join(" ")}, so nothing was changed`);
  return (doc, page) => {
    drawText(doc, page, text, opts, fit, encoderOf);
    return {
      font: fit ? /** @type {Font} */ (opts.font).getName().replace(SUBSET, "") : standardName,
      substitute: opts.font !== null && !fit,
      partly: !!fit && [...text].some((c) => !isBlankChar(c) && encoderOf(c) === standard),
    };
  };
}

/**
 * Draws `text` at the end of the page's content: runs of hexadecimal codes per
 * font in TJ arrays, spaces as the font's space or as gaps of the line's
 * measured space width.
 * @param {PDFDocument} doc
 * @param {PDFPage} page
 * @param {string} text
 * @param {TextOpts} opts
 * @param {Fit | null} fit
 * @param {(c: string) => Encoder} encoderOf
 */
function drawText(doc, page, text, opts, fit, encoderOf) {
  const S = opts.size;
  const tc = fit ? fit.letter : 0;
  const w = opts.line ? measuredSpace(opts.line) : null;
  const firstVisible = [...text].find((c) => !isBlankChar(c)) ?? "a";
  const spaceEncoder = encoderOf(firstVisible);

  let out = "";
  /** @type {Encoder | null} */
  let current = null;
  let run = "";
  /** @type {string[]} */
  let items = [];
  const endRun = () => {
    if (run) items.push(`<${run}>`);
    run = "";
  };
  const closeFont = () => {
    endRun();
    if (items.length) out += ` [${items.join(" ")}] TJ`;
    items = [];
  };

  for (const c of text) {
    /** @type {Encoder} */
    const enc = c === " " ? (current ?? spaceEncoder) : encoderOf(c);
    if (enc !== current) {
      closeFont();
      current = enc;
      out += ` /${enc.res(doc, page)} 1 Tf`;
    }
    if (c === " ") {
      const code = enc.code(" ");
      const natural = code !== null ? enc.adv(" ") * S + tc : 0;
      const gap = (w ?? (code !== null ? natural : 0.25 * S)) - natural;
      if (code !== null) run += code;
      if (Math.abs(gap) > 0.01) {
        endRun();
        items.push(num((-gap / S) * 1000));
      }
    } else {
      run += /** @type {string} */ (enc.code(c));
    }
  }
  closeFont();

  const m = textMatrix(page, opts.origin, opts.dir, S);
  const fragment =
    `q BT 0 Tr ${num(tc / S)} Tc 0 Tw 100 Tz 0 Ts ${nums(opts.color)} rg ${nums(m)} Tm` + out + " ET Q";
  holding((hold) => appendContent(doc, hold(page.getObject()), fragment));
  page.update();
}

/**
 * A glyph to draw back: a character, its line, and a fit whose encoder writes it.
 * @typedef {{ ch: TextChar, line: TextLine, fit: Fit }} GlyphItem
 */

/**
 * Draws glyphs back exactly where they were, each in its own font with a text
 * matrix of its own. Does not update the page.
 * @param {PDFDocument} doc
 * @param {PDFPage} page
 * @param {GlyphItem[]} items
 */
export function drawGlyphs(doc, page, items) {
  let fragment = "q BT 0 Tr 0 Tc 0 Tw 100 Tz 0 Ts";
  for (const { ch, line, fit } of items) {
    const m = textMatrix(page, ch.origin, line.dir, ch.size);
    fragment += ` /${fit.enc.res(doc, page)} 1 Tf ${nums(ch.color)} rg ${nums(m)} Tm <${fit.enc.code(ch.c)}> Tj`;
  }
  fragment += " ET Q";
  holding((hold) => appendContent(doc, hold(page.getObject()), fragment));
}
