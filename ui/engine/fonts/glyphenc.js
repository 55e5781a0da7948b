// @ts-check
// Writing characters with a font program's own glyphs: the codes are glyph ids,
// and the font is added to the document as a font whose two-byte codes are
// glyph ids.

import { hex } from "./encoder.js";
import { addedFont, resourceName } from "./addedfont.js";

/**
 * How a character becomes the number given to the font's character lookup.
 * @typedef {(cp: number) => number} Lookup
 */

/** @type {Lookup} the code point itself */
export const UNICODE = (cp) => cp;

/**
 * Symbol TrueType fonts keep their glyphs at 0xF000 plus the character code.
 * @type {Lookup}
 */
export const SYMBOL = (cp) => (cp < 0x100 ? 0xf000 + cp : cp);

/**
 * The encoder of `font`'s own glyphs, found through `lookup`.
 * @param {import("../../mupdf/mupdf.js").Font} font
 * @param {Lookup} lookup
 * @returns {import("./encoder.js").Encoder}
 */
export function glyphEncoder(font, lookup) {
  /** @type {Map<string, number>} glyph id by character; 0 is absent */
  const gids = new Map();
  const gid = (/** @type {string} */ c) => {
    let g = gids.get(c);
    if (g === undefined) {
      const cp = c.codePointAt(0);
      g = cp === undefined ? 0 : font.encodeCharacter(lookup(cp));
      gids.set(c, g);
    }
    return g;
  };
  return {
    code: (c) => {
      const g = gid(c);
      return g > 0 ? hex(g, 4) : null;
    },
    adv: (c) => {
      const g = gid(c);
      return g > 0 ? font.advanceGlyph(g, 0) : 0;
    },
    res: (doc, page) => resourceName(doc, page, addedFont(doc, font)),
    font,
  };
}
