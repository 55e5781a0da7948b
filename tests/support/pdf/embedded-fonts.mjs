// @ts-check
// Embedded fonts for documents like those office programs write: Type0,
// Identity-H, with the font program inside the file, and what is needed to set
// text in them (glyph ids, widths). The benchmark's documents are set in these.
import * as mupdf from "../../../ui/mupdf/mupdf.js";

/**
 * An embedded font, with the glyph ids and advances of the characters used so far.
 * @typedef {{ ref: mupdf.PDFObject, font: mupdf.Font, gids: Map<string, number>, adv: Map<string, number> }} EmbeddedFont
 */

/**
 * Embeds one of MuPDF's built-in fonts, so the documents need no fonts from the
 * machine. The caller destroys `font` once the document's text is set.
 * @param {mupdf.PDFDocument} doc
 * @param {string} name e.g. "Times-Roman"
 * @returns {EmbeddedFont}
 */
export function embedFont(doc, name) {
  const font = new mupdf.Font(name);
  return { ref: doc.addFont(font), font, gids: new Map(), adv: new Map() };
}

/**
 * The glyph id of a character, its advance noted on the way.
 * @param {EmbeddedFont} f
 * @param {string} ch
 */
function glyph(f, ch) {
  let gid = f.gids.get(ch);
  if (gid === undefined) {
    gid = f.font.encodeCharacter(ch);
    f.gids.set(ch, gid);
    f.adv.set(ch, f.font.advanceGlyph(gid));
  }
  return gid;
}

/**
 * The text as a hex string of two-byte glyph ids, ready for Tj/TJ.
 * @param {EmbeddedFont} f
 * @param {string} text
 */
export function hex(f, text) {
  let s = "<";
  for (const ch of text) s += glyph(f, ch).toString(16).padStart(4, "0");
  return s + ">";
}

/**
 * Width of the text in points at the given size.
 * @param {EmbeddedFont} f
 * @param {string} text
 * @param {number} size
 */
export function widthOf(f, text, size) {
  let w = 0;
  for (const ch of text) {
    glyph(f, ch);
    w += f.adv.get(ch) ?? 0;
  }
  return w * size;
}
