// @ts-check
// Removing the old glyphs of a line from a character on, for real: a thin
// redaction band along the baseline, chosen on scratch copies of the page so
// that nothing else goes, or, where something else must go, so that it can be
// drawn back in its own font.
//
// MuPDF's redaction removes every glyph whose font box touches the area, and
// some fonts declare boxes that reach into the lines above and below. Glyphs
// are compared across copies by position key: the extracted text of a
// redacted page can read differently without looking different.

import * as mupdf from "../../mupdf/mupdf.js";
import { holding } from "../held.js";
import { readLines, dropLines, isBlankChar, isHorizontal, posKey, walkWhole } from "./lines.js";
import { originalFontFit } from "../fonts/fontfit.js";
import { drawGlyphs } from "./drawtext.js";
import { styleNear } from "./linepos.js";

/**
 * @typedef {import("../../mupdf/mupdf.js").PDFDocument} PDFDocument
 * @typedef {import("../../mupdf/mupdf.js").PDFPage} PDFPage
 * @typedef {import("../../mupdf/mupdf.js").Rect} Rect
 * @typedef {import("./lines.js").TextLine} TextLine
 * @typedef {import("./lines.js").TextChar} TextChar
 */

/** Centres of the bands tried, in font sizes above the baseline, in the order tried. */
export const BANDS = [0.35, 0.6, 0.85, 0.15, 0.05, 0.45, 0.25, 0.7, 1.0, 1.3, 1.6, -0.1, -0.3];

/** A redaction of this area rewrites the page and removes nothing. */
const NOTHING = /** @type {Rect} */ ([0, 0, 0.01, 0.01]);

export const ROTATED = "Rotated text can only be replaced as a whole line";
export const NOT_CLEAN = "Couldn't remove this text cleanly, so it was left unchanged";
export const TOO_CLOSE =
  "This text is too close to the lines around it to edit without changing them, so it was left unchanged";

/**
 * Whether the page carries Redact annotations (they would be applied by any
 * redaction of the page).
 * @param {PDFPage} page
 */
export function hasPendingRedactions(page) {
  return page.getAnnotations().some((annot) => annot.getType() === "Redact");
}

/**
 * Removes the text under `area` from a page, and nothing else: no boxes,
 * images and drawings untouched.
 * @param {PDFPage} page
 * @param {Rect} area
 */
export function redactText(page, area) {
  const annot = page.createAnnotation("Redact");
  try {
    annot.setRect(area);
    page.applyRedactions(
      false,
      mupdf.PDFPage.REDACT_IMAGE_NONE,
      mupdf.PDFPage.REDACT_LINE_ART_NONE,
      mupdf.PDFPage.REDACT_TEXT_REMOVE,
    );
  } finally {
    annot.destroy();
  }
}

/**
 * The position keys of the visible glyphs of a page.
 * @param {PDFPage} page
 * @returns {Set<string>}
 */
function glyphKeys(page) {
  /** @type {Set<string>} */
  const keys = new Set();
  const stext = page.toStructuredText("preserve-whitespace");
  try {
    // The characters alone: no lines to build or join, and no fonts kept.
    walkWhole(stext, {
      onChar(c, origin, font) {
        font.destroy();
        if (!isBlankChar(c)) keys.add(posKey({ origin: /** @type {[number, number]} */ (origin) }));
      },
    });
  } finally {
    stext.destroy();
  }
  return keys;
}

/**
 * Runs `step` on page `pageIndex` copied alone into a scratch document, which
 * is dropped afterwards whatever happens.
 * @template T
 * @param {PDFDocument} doc
 * @param {number} pageIndex
 * @param {(page: PDFPage) => T} step
 * @returns {T}
 */
export function trial(doc, pageIndex, step) {
  return holding((hold) => {
    const scratch = hold(new mupdf.PDFDocument());
    scratch.graftPage(0, doc, pageIndex);
    return step(hold(scratch.loadPage(0)));
  });
}

/**
 * The areas tried for removing a line's glyphs from `from` on. A line that is
 * not horizontal goes whole, by its box; a horizontal one by thin bands from
 * the first removed glyph to the end of the line, measured from the baseline
 * (some fonts report boxes three lines tall).
 * @param {TextLine} line
 * @param {number} from
 * @returns {Rect[]}
 */
export function candidateRects(line, from) {
  if (!isHorizontal(line)) {
    if (from > 0) throw new Error(ROTATED);
    return [/** @type {Rect} */ ([...line.bbox])];
  }
  const ch = line.chars[from];
  const q = ch.quad;
  const left = Math.min(q[0], q[4]) + 0.05;
  const right = line.bbox[2] + 0.5;
  const base = ch.origin[1];
  const size = styleNear(line, from).size;
  const half = 0.04 * size;
  return BANDS.map(
    (b) => /** @type {Rect} */ ([left, base - b * size - half, right, base - b * size + half]),
  );
}

/**
 * What removing a line's glyphs from `from` on will take: the best area and
 * the other glyphs it catches, found on scratch copies. Changes nothing.
 * @param {PDFDocument} doc
 * @param {number} pageIndex
 * @param {TextLine} line
 * @param {number} from
 * @returns {{ area: Rect, extras: Set<string>, trials: number }} trials: the scratch copies made
 */
export function chooseArea(doc, pageIndex, line, from) {
  const rects = candidateRects(line, from);
  const present = trial(doc, pageIndex, (page) => {
    redactText(page, NOTHING);
    return glyphKeys(page);
  });
  let trials = 1;
  const wanted = new Set();
  for (const ch of line.chars.slice(from)) {
    if (!isBlankChar(ch.c) && present.has(posKey(ch))) wanted.add(posKey(ch));
  }
  /** @type {{ area: Rect, extras: Set<string> } | null} */
  let best = null;
  for (const area of rects) {
    const left = trial(doc, pageIndex, (page) => {
      redactText(page, area);
      return glyphKeys(page);
    });
    trials++;
    if ([...wanted].some((key) => left.has(key))) continue;
    const extras = new Set([...present].filter((key) => !left.has(key) && !wanted.has(key)));
    if (!best || extras.size < best.extras.size) best = { area, extras };
    if (extras.size === 0) break;
  }
  if (!best) throw new Error(NOT_CLEAN);
  return { ...best, trials };
}

/**
 * Removes the glyphs of `line` from `chars[from]` to its end from the live
 * page, drawing back any other glyph that the removal takes. Fails before
 * changing anything when no area removes them all, or when a glyph caught
 * with them cannot be drawn back in its own font.
 * @param {PDFDocument} doc
 * @param {PDFPage} page the live page, loaded from `doc`
 * @param {number} pageIndex
 * @param {TextLine} line
 * @param {number} from
 */
export function removeChars(doc, page, pageIndex, line, from) {
  const { area, extras } = chooseArea(doc, pageIndex, line, from);
  if (extras.size === 0) {
    redactText(page, area);
    return;
  }
  const lines = readLines(page);
  try {
    /** @type {import("./drawtext.js").GlyphItem[]} */
    const items = [];
    let unusable = false;
    for (const other of lines) {
      for (const ch of other.chars) {
        if (isBlankChar(ch.c) || !extras.has(posKey(ch))) continue;
        const fit = originalFontFit(ch.font, ch.c, other);
        if (!fit || fit.enc.code(ch.c) === null) unusable = true;
        else items.push({ ch, line: other, fit });
      }
    }
    if (unusable || items.length < extras.size) throw new Error(TOO_CLOSE);
    redactText(page, area);
    drawGlyphs(doc, page, items);
  } finally {
    dropLines(lines);
  }
}
