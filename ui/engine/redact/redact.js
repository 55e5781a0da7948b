// @ts-check
// Redaction: everything under the marked areas removed for good (text, image
// pixels, drawings, and links, comments and form fields on top), each area
// then covered with a box of the chosen colour.
//
// MuPDF's redaction removes any glyph whose font box touches an area, and some
// fonts' boxes reach into the lines above and below. So the redaction is
// first tried on a scratch copy of the page to see which glyphs it takes;
// those that don't visibly lie under an area are drawn back exactly in their
// own font. Afterwards the page is checked: no visible glyph may be left
// under an area.

import * as mupdf from "../../mupdf/mupdf.js";
import { needDoc, page, bounds, operation } from "../document.js";
import { holding } from "../held.js";
import { nums, appendContent } from "../content.js";
import { readLines, dropLines, isBlankChar, posKey } from "../text/lines.js";
import { hasPendingRedactions } from "../text/removechars.js";
import { drawGlyphs } from "../text/drawtext.js";
import { originalFontFit } from "../fonts/fontfit.js";
import { isUnder, overlaps } from "./geometry.js";

/**
 * @typedef {import("../../mupdf/mupdf.js").PDFDocument} PDFDocument
 * @typedef {import("../../mupdf/mupdf.js").PDFPage} PDFPage
 * @typedef {import("../text/lines.js").TextLine} TextLine
 * @typedef {import("./geometry.js").Area} Area
 * @typedef {import("../../protocol.js").RedactTotals} RedactTotals
 * @typedef {import("../../protocol.js").PageAreas} PageAreas
 * @typedef {import("../../protocol.js").RGB} RGB
 */

export const FOREIGN_MARKS =
  "This page already has redaction marks from another program; they would be applied too, so nothing was changed";

/** @param {string} chars */
export const leftUnder = (chars) =>
  `Some text under the marked areas couldn't be removed (${chars}), so nothing was changed`;

/** A redaction of this area rewrites the page and removes nothing. */
const NOTHING = /** @type {Area} */ ([0, 0, 0.01, 0.01]);

/**
 * Applies redactions of `rects` (MuPDF page space) to a page: image pixels
 * under them erased, drawings entirely under them removed, text removed; no
 * black boxes.
 * @param {PDFPage} pg
 * @param {Area[]} rects
 */
export function applyAreas(pg, rects) {
  for (const rect of rects) {
    const annot = pg.createAnnotation("Redact");
    try {
      annot.setRect(rect);
    } finally {
      annot.destroy();
    }
  }
  pg.applyRedactions(
    false,
    mupdf.PDFPage.REDACT_IMAGE_PIXELS,
    mupdf.PDFPage.REDACT_LINE_ART_REMOVE_IF_COVERED,
    mupdf.PDFPage.REDACT_TEXT_REMOVE,
  );
}

/**
 * Calls `each` for every visible glyph of the page's lines.
 * @param {TextLine[]} list
 * @param {(ch: import("../text/lines.js").TextChar, line: TextLine) => void} each
 */
function eachGlyph(list, each) {
  for (const line of list) for (const ch of line.chars) if (!isBlankChar(ch.c)) each(ch, line);
}

/**
 * The position keys of a page's visible glyphs.
 * @param {PDFPage} pg
 * @returns {Set<string>}
 */
function glyphKeys(pg) {
  const list = readLines(pg);
  try {
    /** @type {Set<string>} */
    const keys = new Set();
    eachGlyph(list, (ch) => keys.add(posKey(ch)));
    return keys;
  } finally {
    dropLines(list);
  }
}

/**
 * The keys of the glyphs that redacting `rects` takes from page `pageIndex`,
 * found on a scratch copy of the page: the page as any redaction rewrites
 * it, and what is left after the real areas.
 * @param {PDFDocument} doc
 * @param {number} pageIndex
 * @param {Area[]} rects
 * @returns {{ present: Set<string>, left: Set<string> }}
 */
function scratchTrial(doc, pageIndex, rects) {
  return holding((hold) => {
    const scratch = hold(new mupdf.PDFDocument());
    scratch.graftPage(0, doc, pageIndex);
    const rewritten = hold(scratch.loadPage(0));
    applyAreas(rewritten, [NOTHING]);
    const present = glyphKeys(rewritten);
    const redacted = hold(scratch.loadPage(0));
    applyAreas(redacted, rects);
    return { present, left: glyphKeys(redacted) };
  });
}

/**
 * Deletes every annotation and widget of the page, but Redact annotations,
 * whose rectangle overlaps an area: a link can carry the text it sits on, a
 * comment or a field value can repeat it.
 * @param {PDFPage} pg
 * @param {Area[]} rects
 */
function deleteCovered(pg, rects) {
  holding((hold) => {
    const all = [...pg.getAnnotations(), ...pg.getWidgets()].map(hold);
    for (const annot of all) {
      if (annot.getType() === "Redact") continue;
      const r = annot.getRect();
      if (rects.some((area) => overlaps(r, area))) pg.deleteAnnotation(annot);
    }
  });
}

/**
 * The operators that cover the areas with boxes of `color`, in the page's own
 * coordinates through the inverse page transform.
 * @param {PDFPage} pg
 * @param {Area[]} rects
 * @param {RGB} color
 */
export function coverOps(pg, rects, color) {
  const inverse = mupdf.Matrix.invert(pg.getTransform());
  const boxes = rects.map((r) => `${nums([r[0], r[1], r[2] - r[0], r[3] - r[1]], 3)} re`).join(" ");
  return `q ${nums(inverse, 3)} cm ${nums(color, 3)} rg ${boxes} f Q`;
}

/**
 * Redacts one loaded page; areas in MuPDF page space. Answers the page's totals.
 * @param {PDFDocument} doc
 * @param {PDFPage} pg the live page, loaded from `doc`
 * @param {number} pageIndex
 * @param {Area[]} rects
 * @param {RGB | null} color null: no boxes
 * @returns {RedactTotals}
 */
export function redactAreas(doc, pg, pageIndex, rects, color) {
  if (hasPendingRedactions(pg)) throw new Error(FOREIGN_MARKS);
  const before = readLines(pg);
  try {
    /** @type {Set<string>} */
    const hit = new Set();
    eachGlyph(before, (ch, line) => {
      if (isUnder(ch, line, rects)) hit.add(posKey(ch));
    });
    const { present, left } = scratchTrial(doc, pageIndex, rects);
    const caught = new Set([...present].filter((key) => !left.has(key) && !hit.has(key)));

    /** @type {import("../text/drawtext.js").GlyphItem[]} */
    const drawable = [];
    let toRestore = 0;
    eachGlyph(before, (ch, line) => {
      if (!caught.has(posKey(ch))) return;
      toRestore++;
      const fit = originalFontFit(ch.font, ch.c, line);
      if (fit && fit.enc.code(ch.c) !== null) drawable.push({ ch, line, fit });
    });

    deleteCovered(pg, rects);
    applyAreas(pg, rects);
    if (drawable.length) drawGlyphs(doc, pg, drawable);
    if (color) holding((hold) => appendContent(doc, hold(pg.getObject()), coverOps(pg, rects, color)));
    pg.update();
    checkCleared(pg, rects);
    return { glyphs: hit.size, restored: drawable.length, lost: toRestore - drawable.length };
  } finally {
    dropLines(before);
  }
}

/**
 * Fails when a visible glyph of the page still lies under an area.
 * @param {PDFPage} pg
 * @param {Area[]} rects
 */
function checkCleared(pg, rects) {
  const after = readLines(pg);
  try {
    let chars = "";
    eachGlyph(after, (ch, line) => {
      if (isUnder(ch, line, rects)) chars += ch.c;
    });
    if (chars) throw new Error(leftUnder([...chars].slice(0, 20).join("")));
  } finally {
    dropLines(after);
  }
}

/**
 * @param {unknown} rect
 * @returns {rect is Area}
 */
function isArea(rect) {
  return (
    Array.isArray(rect) &&
    rect.length === 4 &&
    rect.every(Number.isFinite) &&
    rect[0] < rect[2] &&
    rect[1] < rect[3]
  );
}

/**
 * @param {unknown} color
 * @returns {RGB | null}
 */
function colorOf(color) {
  if (color === null || color === undefined) return null;
  if (
    Array.isArray(color) &&
    color.length === 3 &&
    color.every((c) => Number.isFinite(c) && c >= 0 && c <= 1)
  ) {
    return /** @type {RGB} */ (color);
  }
  throw new Error("redact needs a colour of three numbers from 0 to 1, or none");
}

/**
 * Request `redact`: every listed page redacted in one journal step "Redact";
 * any failure leaves every page as it was. Answers the totals over all pages.
 * @param {{ areas: PageAreas[], color: RGB | null }} args
 * @returns {RedactTotals}
 */
export function redact({ areas, color }) {
  const doc = needDoc();
  const rgb = colorOf(color);
  if (!Array.isArray(areas)) throw new Error("redact needs a list of areas");
  const n = doc.countPages();
  for (const { i, rects } of areas) {
    if (!Number.isInteger(i) || i < 0 || i >= n) throw new Error(`Invalid page index: ${i}`);
    if (!Array.isArray(rects) || !rects.every(isArea)) throw new Error(`Invalid areas for page ${i + 1}`);
  }
  return operation("Redact", null, () => {
    /** @type {RedactTotals} */
    const totals = { glyphs: 0, restored: 0, lost: 0 };
    for (const { i, rects } of areas) {
      const [x0, y0] = bounds(i);
      const inPage = rects.map((r) => /** @type {Area} */ ([r[0] + x0, r[1] + y0, r[2] + x0, r[3] + y0]));
      const one = redactAreas(doc, page(i), i, inPage, rgb);
      totals.glyphs += one.glyphs;
      totals.restored += one.restored;
      totals.lost += one.lost;
    }
    return totals;
  });
}
