// @ts-check
// Helpers for writing the benchmark documents with MuPDF.js: embedded fonts whose
// widths we can measure, pages whose content repeats cheaply, and a stable save.

import * as mupdf from "../../ui/mupdf/mupdf.js";
import { writeFileSync } from "node:fs";

/**
 * An embedded font (Type0, Identity-H, with the font program inside the file,
 * as office programs write them) and what is needed to set text in it.
 * @typedef {{ ref: mupdf.PDFObject, font: mupdf.Font, gids: Map<string, number>, adv: Map<string, number> }} EmbeddedFont
 */

/**
 * Embeds one of MuPDF's built-in fonts, so the documents need no fonts from the machine.
 * @param {mupdf.PDFDocument} doc
 * @param {string} name e.g. "Times-Roman"
 * @returns {EmbeddedFont}
 */
export function embedFont(doc, name) {
  const font = new mupdf.Font(name);
  return { ref: doc.addFont(font), font, gids: new Map(), adv: new Map() };
}

/** @param {EmbeddedFont} f @param {string} ch */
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
    w += f.adv.get(ch);
  }
  return w * size;
}

/**
 * Adds `total` pages that cycle through the distinct page contents given: page k
 * shares the content stream and resources of distinct page k mod n. Big documents
 * stay small on disk while every page is a real page object of its own. The fonts
 * are cut down to the glyphs used once the distinct pages are in, so that the
 * repeats are not read again for it.
 * @param {mupdf.PDFDocument} doc
 * @param {number[]} mediabox
 * @param {{ resources: mupdf.PDFObject, contents: string | Uint8Array }[]} distinct
 * @param {number} total
 */
export function addCyclingPages(doc, mediabox, distinct, total) {
  const shared = distinct.map((p) => ({
    resources: p.resources,
    contents: doc.addStream(p.contents, {}),
  }));
  for (let k = 0; k < total; k++) {
    if (k === shared.length) doc.subsetFonts();
    const p = shared[k % shared.length];
    const page = doc.addObject({
      Type: "Page",
      MediaBox: mediabox,
      Resources: p.resources,
      Contents: p.contents,
    });
    doc.insertPage(-1, page);
  }
  if (total <= shared.length) doc.subsetFonts();
}

/**
 * Writes the document with compressed streams and no changing dates, so that the
 * same script gives the same bytes.
 * @param {mupdf.PDFDocument} doc
 * @param {string} path
 */
export function saveDoc(doc, path) {
  const buf = doc.saveToBuffer("compress,garbage");
  writeFileSync(path, buf.asUint8Array());
  buf.destroy();
}
