// @ts-check
// Reading a page's comments: the annotations that count as comments, with
// their text, author, date, colour and replies, as other programs wrote them.
// Coordinates here are MuPDF's page space; the requests convert them.

import * as mupdf from "../../mupdf/mupdf.js";
import { holding } from "../held.js";

/** @typedef {import("../../protocol.js").CommentRecord} CommentRecord */
/** @typedef {import("../../protocol.js").ReplyRecord} ReplyRecord */
/** @typedef {import("../../protocol.js").RGB} RGB */

/** The annotation subtypes that count as comments. */
export const KINDS = new Set([
  "Text",
  "FreeText",
  "Highlight",
  "Underline",
  "Squiggly",
  "StrikeOut",
  "Square",
  "Circle",
  "Line",
  "Polygon",
  "PolyLine",
  "Ink",
  "Stamp",
  "Caret",
  "FileAttachment",
]);

/** The kinds that mark letters with quad points, and the only ones `markup` makes. */
export const MARKUP = new Set(["Highlight", "Underline", "StrikeOut", "Squiggly"]);

const INVISIBLE = 1;
const HIDDEN = 2;

const DATE = /^D:(\d{4})(\d{2})?(\d{2})?(\d{2})?(\d{2})?(\d{2})?([Zz+-])?(\d{2})?'?(\d{2})?/;

/**
 * A PDF date ("D:YYYYMMDDHHmmSSOHH'mm", everything after the year optional)
 * as milliseconds since 1970 UTC; null when the text is not one.
 * @param {string} text
 * @returns {number | null}
 */
export function pdfDate(text) {
  const m = DATE.exec(text);
  if (!m) return null;
  const num = (/** @type {string | undefined} */ s, /** @type {number} */ fallback) =>
    s === undefined ? fallback : Number(s);
  const year = Number(m[1]);
  const month = num(m[2], 1);
  const day = num(m[3], 1);
  const hour = num(m[4], 0);
  const minute = num(m[5], 0);
  const second = num(m[6], 0);
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return null;
  // setUTCFullYear keeps years below 100 as they are; a day past the month's
  // end would roll over into the next month, so it is checked.
  const at = new Date(0);
  at.setUTCFullYear(year, month - 1, day);
  if (at.getUTCDate() !== day || at.getUTCMonth() !== month - 1) return null;
  const local = at.getTime() + ((hour * 60 + minute) * 60 + second) * 1000;
  const sign = m[7] === "+" ? 1 : m[7] === "-" ? -1 : 0;
  const offset = sign * (num(m[8], 0) * 60 + num(m[9], 0)) * 60000;
  return local - offset;
}

/**
 * The object number of an object that is an indirect reference; -1 otherwise.
 * @param {mupdf.PDFObject} obj
 */
export function refNum(obj) {
  return obj.isIndirect() ? obj.asIndirect() : -1;
}

/**
 * A comment's id: the object number of its dictionary, -1 for a direct object.
 * @param {mupdf.PDFAnnotation} annot
 */
export function idOf(annot) {
  return holding((hold) => refNum(hold(annot.getObject())));
}

/**
 * Reads one entry of an annotation's dictionary.
 * @template T
 * @param {mupdf.PDFAnnotation} annot
 * @param {string} key
 * @param {(value: mupdf.PDFObject) => T} read
 * @returns {T}
 */
export function entry(annot, key, read) {
  return holding((hold) => read(hold(hold(annot.getObject()).get(key))));
}

/** @param {mupdf.PDFObject} value */
const textOf = (value) => (value.isString() ? value.asString() : "");

/** @param {mupdf.PDFObject} value */
const dateOf = (value) => (value.isString() ? pdfDate(value.asString()) : null);

/**
 * /C as a colour: three numbers as they are, one grey number as three.
 * @param {mupdf.PDFObject} value
 * @returns {RGB | null}
 */
function colorOf(value) {
  if (!value.isArray()) return null;
  const numbers = holding((hold) => {
    /** @type {number[]} */
    const list = [];
    for (let k = 0; k < value.length; k++) list.push(hold(value.get(k)).asNumber());
    return list;
  });
  if (numbers.length === 3) return /** @type {RGB} */ (numbers);
  if (numbers.length === 1) return [numbers[0], numbers[0], numbers[0]];
  return null;
}

/**
 * The author, date and text of a comment or reply.
 * @param {mupdf.PDFAnnotation} annot
 * @returns {ReplyRecord}
 */
function said(annot) {
  return {
    author: entry(annot, "T", textOf),
    date: entry(annot, "M", dateOf) ?? entry(annot, "CreationDate", dateOf),
    text: entry(annot, "Contents", textOf),
  };
}

/**
 * The annotation's subtype name; one MuPDF doesn't know reads as "Text".
 * @param {mupdf.PDFAnnotation} annot
 */
export function kindOf(annot) {
  return annot.getType() ?? "Text";
}

/**
 * The comments of a page, replies under the comment they answer. Hidden and
 * invisible annotations are left out, and so are replies to anything not listed.
 * @param {mupdf.PDFPage} page
 * @returns {CommentRecord[]}
 */
export function listComments(page) {
  /** @type {CommentRecord[]} */
  const list = [];
  /** @type {Map<number, CommentRecord>} */
  const byId = new Map();
  /** @type {{ to: number, reply: ReplyRecord }[]} */
  const replies = [];
  for (const annot of page.getAnnotations()) {
    const type = kindOf(annot);
    if (!isShown(annot, type)) continue;
    const { author, date, text } = said(annot);
    const irt = entry(annot, "IRT", refNum);
    if (irt !== -1) {
      replies.push({ to: irt, reply: { author, date, text } });
      continue;
    }
    /** @type {CommentRecord} */
    const record = {
      id: idOf(annot),
      type,
      rect: annot.getBounds(),
      text,
      author,
      date,
      color: entry(annot, "C", colorOf),
      replies: [],
    };
    if (MARKUP.has(type)) {
      try {
        record.quads = annot.getQuadPoints();
      } catch {
        // unreadable quad points: the record goes without them
      }
    }
    list.push(record);
    byId.set(record.id, record);
  }
  for (const { to, reply } of replies) byId.get(to)?.replies.push(reply);
  return list;
}

/**
 * A comment kind, neither hidden nor invisible.
 * @param {mupdf.PDFAnnotation} annot
 * @param {string} type
 */
function isShown(annot, type) {
  return KINDS.has(type) && !(annot.getFlags() & (INVISIBLE | HIDDEN));
}

/**
 * How many comments `listComments` would list, without reading their fields.
 * @param {mupdf.PDFPage} page
 */
export function countComments(page) {
  let n = 0;
  for (const annot of page.getAnnotations()) {
    if (isShown(annot, kindOf(annot)) && entry(annot, "IRT", refNum) === -1) n++;
  }
  return n;
}

/**
 * The page's annotation whose comment id is `id`.
 * @param {mupdf.PDFPage} page
 * @param {number} id
 */
export function findComment(page, id) {
  const annot = page.getAnnotations().find((a) => idOf(a) === id);
  if (!annot) throw new Error("That comment is gone; please try again");
  return annot;
}
