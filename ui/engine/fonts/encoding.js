// @ts-check
// Codes of a simple font without ToUnicode, from its encoding: the base
// encoding's ASCII range and the Differences array, read through glyph names.

import { glyphChar } from "./glyphnames.js";

/**
 * @typedef {import("../../mupdf/mupdf.js").PDFObject} PDFObject
 */

/**
 * The table from character to one-byte code of a simple font's encoding.
 * Where several codes give one character, codes 32 to 126 come first in
 * ascending order, then the codes that Differences added, in the order they
 * were first added.
 * @param {PDFObject} font the font dictionary
 * @param {(obj: any) => any} hold registers MuPDF objects for release
 * @returns {Map<string, number>}
 */
export function encodingCodes(font, hold) {
  const enc = hold(font.get("Encoding"));
  let base = "StandardEncoding";
  if (enc.isName()) base = enc.asName();
  else if (enc.isDictionary()) {
    const named = hold(enc.get("BaseEncoding"));
    if (named.isName()) base = named.asName();
  }

  /** @type {Map<number, string>} code to character */
  const chars = new Map();
  if (/WinAnsi|Standard|MacRoman/.test(base)) {
    for (let code = 32; code <= 126; code++) chars.set(code, String.fromCharCode(code));
  }
  if (base.includes("Standard")) {
    chars.set(0x27, "\u2019");
    chars.set(0x60, "\u2018");
  }

  /** @type {Set<number>} codes in the order Differences first added them */
  const added = new Set();
  const diffs = enc.isDictionary() ? hold(enc.get("Differences")) : null;
  if (diffs && diffs.isArray()) {
    let code = 0;
    const n = diffs.length;
    for (let k = 0; k < n; k++) {
      const item = hold(diffs.get(k));
      if (item.isNumber()) {
        code = item.asNumber();
      } else if (item.isName()) {
        const c = glyphChar(item.asName());
        if (c === null) chars.delete(code);
        else {
          chars.set(code, c);
          added.add(code);
        }
        code++;
      }
    }
  }

  /** @type {Map<string, number>} */
  const table = new Map();
  const take = (/** @type {number} */ code) => {
    const c = chars.get(code);
    if (c !== undefined && code >= 0 && code <= 0xff && !table.has(c)) table.set(c, code);
  };
  for (let code = 32; code <= 126; code++) take(code);
  for (const code of added) take(code);
  return table;
}
