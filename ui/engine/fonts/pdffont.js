// @ts-check
// Writing characters with the PDF's own font object: the font behind a MuPDF
// font is found among the page's resources, and its codes come from its
// ToUnicode table read backwards or, for simple fonts without one, from its
// encoding. Nothing new is embedded, and the widths are the original text's.

import { holding } from "../held.js";
import { hex } from "./encoder.js";
import { parseToUnicode } from "./tounicode.js";
import { encodingCodes } from "./encoding.js";
import { readWidths, pdfWidth } from "./widths.js";
import { resourceName } from "./addedfont.js";

/**
 * @typedef {import("../../mupdf/mupdf.js").Font} Font
 * @typedef {import("../../mupdf/mupdf.js").Page} Page
 * @typedef {import("../../mupdf/mupdf.js").PDFPage} PDFPage
 * @typedef {import("../../mupdf/mupdf.js").PDFObject} PDFObject
 * @typedef {import("./encoder.js").Encoder} Encoder
 */

/** Forms inside forms are searched this deep for fonts. */
const MAX_DEPTH = 3;

/**
 * The object number of the PDF font object behind `font` on the page, matched
 * by name (the BaseFont, subset prefix included) or, for a Type 3 font that
 * MuPDF names after its object ("Type3 (27 0 R)"), by that object number.
 * Fonts of forms are searched to depth 3. Only one distinct object counts:
 * none or several give null.
 * @param {PDFPage} page
 * @param {Font} font
 * @returns {number | null}
 */
export function findFontDict(page, font) {
  const name = font.getName();
  const t3 = /\((\d+) 0 R\)$/.exec(name);
  const t3num = t3 ? Number(t3[1]) : null;
  /** @type {Set<number>} */
  const matched = new Set();
  /** @type {Set<number>} */
  const visited = new Set();
  holding((hold) => {
    /**
     * @param {PDFObject} res a Resources dictionary
     * @param {number} depth
     */
    const scan = (res, depth) => {
      if (!res.isDictionary()) return;
      const fonts = hold(res.get("Font"));
      if (fonts.isDictionary()) {
        fonts.forEach((val) => {
          hold(val);
          if (!val.isIndirect()) return;
          const num = val.asIndirect();
          if (t3num !== null) {
            if (num === t3num) matched.add(num);
            return;
          }
          if (fontNames(val, hold).includes(name)) matched.add(num);
        });
      }
      if (depth >= MAX_DEPTH) return;
      const xobjects = hold(res.get("XObject"));
      if (!xobjects.isDictionary()) return;
      /** @type {PDFObject[]} */
      const forms = [];
      xobjects.forEach((val) => {
        hold(val);
        if (!val.isIndirect() || visited.has(val.asIndirect())) return;
        visited.add(val.asIndirect());
        const subtype = hold(val.get("Subtype"));
        if (subtype.isName() && subtype.asName() === "Form") forms.push(val);
      });
      for (const form of forms) scan(hold(form.get("Resources")), depth + 1);
    };
    const pageObj = hold(page.getObject());
    scan(hold(pageObj.getInheritable("Resources")), 0);
  });
  return matched.size === 1 ? [...matched][0] : null;
}

/**
 * The names a MuPDF font of this font object can have: its BaseFont, and for
 * a Type0 font also its descendant's BaseFont (which MuPDF names the font
 * after) and its BaseFont without the "-" + encoding suffix that many
 * producers append ("ABCDEF+Arial-Identity-H").
 * @param {PDFObject} fontObj
 * @param {<T extends { destroy(): void }>(o: T) => T} hold
 * @returns {string[]}
 */
function fontNames(fontObj, hold) {
  const base = hold(fontObj.get("BaseFont"));
  const names = base.isName() ? [base.asName()] : [];
  const subtype = hold(fontObj.get("Subtype"));
  if (!subtype.isName() || subtype.asName() !== "Type0") return names;
  const encoding = hold(fontObj.get("Encoding"));
  if (base.isName() && encoding.isName()) {
    const suffix = `-${encoding.asName()}`;
    if (base.asName().endsWith(suffix)) names.push(base.asName().slice(0, -suffix.length));
  }
  const descendants = hold(fontObj.get("DescendantFonts"));
  if (descendants.isArray() && descendants.length > 0) {
    const descBase = hold(hold(descendants.get(0)).get("BaseFont"));
    if (descBase.isName()) names.push(descBase.asName());
  }
  return names;
}

/**
 * The decoded bytes of a stream as text, one character per byte.
 * @param {PDFObject} stream
 */
function streamText(stream) {
  const buffer = stream.readStream();
  try {
    const bytes = buffer.asUint8Array();
    let text = "";
    for (let k = 0; k < bytes.length; k += 0x8000) {
      text += String.fromCharCode(...bytes.subarray(k, k + 0x8000));
    }
    return text;
  } finally {
    buffer.destroy();
  }
}

/**
 * Whether the font program answers lookups by Unicode (Type 1 and CFF
 * programs through their glyph names, TrueType programs with a Unicode
 * character map): then it also tells which characters it has glyphs for.
 * @param {Font} font
 * @param {Map<string, number>} table
 */
function answersUnicode(font, table) {
  for (const c of table.keys()) {
    const cp = /** @type {number} */ (c.codePointAt(0));
    if (c.length === String.fromCodePoint(cp).length && cp > 0x20 && font.encodeCharacter(cp) !== 0)
      return true;
  }
  return false;
}

/**
 * The encoder of font object `num`, or null when it has no usable table of
 * codes (a Type0 font that is not Identity-H, or without ToUnicode; a table
 * that is empty).
 *
 * Subset fonts often keep a table for the whole encoding (pdfTeX's ToUnicode,
 * a base encoding's ASCII range) while their program holds only the glyphs
 * the document used; a code without a glyph draws nothing. So where the
 * program answers lookups by Unicode, a character it has no glyph for is not
 * written with this font.
 * @param {import("../../mupdf/mupdf.js").PDFDocument} doc
 * @param {number} num
 * @param {Font} [font] the MuPDF font of this object
 * @returns {Encoder | null}
 */
export function makePdfEncoder(doc, num, font) {
  return holding((hold) => {
    const dict = hold(hold(doc.newIndirect(num)).resolve());
    if (!dict.isDictionary()) return null;
    const subtype = hold(dict.get("Subtype"));
    const twoByte = subtype.isName() && subtype.asName() === "Type0";
    if (twoByte) {
      const enc = hold(dict.get("Encoding"));
      if (!enc.isName() || enc.asName() !== "Identity-H") return null;
    }
    const toUnicode = hold(dict.get("ToUnicode"));
    /** @type {Map<string, number> | null} */
    let table = null;
    if (toUnicode.isStream()) table = parseToUnicode(streamText(toUnicode), twoByte);
    else if (!twoByte) table = encodingCodes(dict, hold);
    if (!table || table.size === 0) return null;
    const widths = readWidths(dict, hold);
    const codes = table;
    const digits = twoByte ? 4 : 2;
    const checkGlyph = font !== undefined && answersUnicode(font, codes);
    /** @type {Map<string, boolean>} */
    const glyphs = new Map();
    const hasGlyph = (/** @type {string} */ c) => {
      if (!checkGlyph) return true;
      let has = glyphs.get(c);
      if (has === undefined)
        glyphs.set(
          c,
          (has = /** @type {Font} */ (font).encodeCharacter(/** @type {number} */ (c.codePointAt(0))) !== 0),
        );
      return has;
    };
    return {
      code: (c) => {
        const code = codes.get(c);
        return code === undefined || !hasGlyph(c) ? null : hex(code, digits);
      },
      adv: (c) => {
        const code = codes.get(c);
        return code === undefined ? 0 : (pdfWidth(widths, code) ?? 0);
      },
      res: (d, page) => resourceName(d, page, num),
      font: null,
    };
  });
}

/**
 * Encoders of the PDF's own fonts, per loaded page and font identity; a font
 * without one is remembered as null. The memory goes with the page object.
 * @type {WeakMap<Page, Map<number, Encoder | null>>}
 */
const BY_PAGE = new WeakMap();

/**
 * The encoder of the PDF font object behind `font` on a loaded page, or null.
 * Any failure to read the font counts as having none.
 * @param {PDFPage} page
 * @param {Font} font
 * @returns {Encoder | null}
 */
export function pdfEncoder(page, font) {
  let fonts = BY_PAGE.get(page);
  if (!fonts) BY_PAGE.set(page, (fonts = new Map()));
  const key = Number(font.pointer);
  let enc = fonts.get(key);
  if (enc === undefined) {
    try {
      const num = findFontDict(page, font);
      enc = num === null ? null : makePdfEncoder(page._doc, num, font);
    } catch {
      enc = null;
    }
    fonts.set(key, enc);
  }
  return enc;
}
