// @ts-check
// Fonts the engine adds to the document, and the names pages know them by.

import * as mupdf from "../../mupdf/mupdf.js";
import { holding } from "../held.js";
import { freeName, ownResources } from "../resources.js";
import { isStandardFont } from "./standard.js";

/**
 * The fonts added to the open document: object numbers keyed by the font's
 * name for a standard font, or by the font's identity for any other font
 * (whose entry keeps a reference to the font, so the identity stays its own).
 * The memory belongs to one document and starts empty for another.
 * @type {{ doc: mupdf.PDFDocument | null, fonts: Map<string | number, { num: number, font: mupdf.Font | null }> }}
 */
const ADDED = { doc: null, fonts: new Map() };

/**
 * The memory of fonts added to `doc`, emptied when the document is another one.
 * @param {mupdf.PDFDocument} doc
 */
function memoryOf(doc) {
  if (ADDED.doc !== doc) {
    for (const entry of ADDED.fonts.values()) entry.font?.destroy();
    ADDED.fonts.clear();
    ADDED.doc = doc;
  }
  return ADDED.fonts;
}

/**
 * Whether object `num` of `doc` is still a dictionary (an undone edit can
 * delete a font that was added).
 * @param {mupdf.PDFDocument} doc
 * @param {number} num
 */
function isDict(doc, num) {
  return holding((hold) => hold(hold(doc.newIndirect(num)).resolve()).isDictionary());
}

/**
 * The object number of `font` added to `doc` as a font with two-byte codes that
 * are glyph ids; added on first use, and again when an undo deleted it.
 * @param {mupdf.PDFDocument} doc
 * @param {mupdf.Font} font
 * @returns {number}
 */
export function addedFont(doc, font) {
  const fonts = memoryOf(doc);
  const standard = isStandardFont(font);
  const key = standard ? font.getName() : Number(font.pointer);
  const entry = fonts.get(key);
  if (entry && isDict(doc, entry.num)) return entry.num;
  let num = holding((hold) => hold(doc.addFont(font)).asIndirect());
  // MuPDF remembers the fonts it added outside the journal, so after an undo
  // it can hand back the object that the undo deleted: then the font is made
  // in a scratch document and copied over as new objects.
  if (!isDict(doc, num)) num = graftedFont(doc, font);
  entry?.font?.destroy();
  fonts.set(key, { num, font: standard ? null : new mupdf.Font(/** @type {any} */ (font.pointer)) });
  return num;
}

/**
 * `font` added to a scratch document and copied into `doc`: its object number.
 * @param {mupdf.PDFDocument} doc
 * @param {mupdf.Font} font
 * @returns {number}
 */
function graftedFont(doc, font) {
  return holding((hold) => {
    const scratch = hold(new mupdf.PDFDocument());
    const made = hold(scratch.addFont(font));
    return hold(doc.graftObject(made)).asIndirect();
  });
}

/**
 * The name under which the page's Font resources hold object `num`, adding it
 * as QuF1, QuF2, … (the first free one) when it is not there. A page that only
 * inherits its Resources first gets a dictionary of its own with the same
 * entries; shared Resources or Font dictionaries are changed in place.
 * @param {mupdf.PDFDocument} doc
 * @param {mupdf.PDFPage} page
 * @param {number} num
 * @returns {string}
 */
export function resourceName(doc, page, num) {
  return holding((hold) => {
    const fonts = ownResources(doc, hold(page.getObject()), "Font", hold);
    /** @type {string | null} */
    let found = null;
    /** @type {Set<string>} */
    const keys = new Set();
    fonts.forEach((val, key) => {
      hold(val);
      keys.add(String(key));
      if (found === null && val.isIndirect() && val.asIndirect() === num) found = String(key);
    });
    if (found !== null) return found;
    const name = freeName(keys, "QuF");
    fonts.put(name, hold(doc.newIndirect(num)));
    return name;
  });
}
