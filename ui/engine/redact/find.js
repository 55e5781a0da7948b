// @ts-check
// Finding text to redact: boxes built from the letters' visible boxes (MuPDF's
// own search boxes can be several lines tall), matches that don't overlap, and
// words hyphenated across two lines with one box on each line.

import { E, needDoc, page, bounds } from "../document.js";
import { lines, readLines, dropLines, isBlankChar } from "../text/lines.js";
import { glyphBox } from "./geometry.js";

/**
 * @typedef {import("../text/lines.js").TextLine} TextLine
 * @typedef {import("../text/lines.js").Page} Page
 * @typedef {import("./geometry.js").Area} Area
 * @typedef {import("../../protocol.js").PageAreas} PageAreas
 */

/** How far a found box reaches past its first and last letter, in points. */
const WIDEN = 0.5;
const HYPHENS = new Set(["-", "\u00ad", "\u2010"]);

/**
 * A line's text lowercased, with the character each position of it came from
 * (lowercasing can change a character's length).
 * @param {TextLine} line
 * @param {number} [count] only the first `count` characters
 * @returns {{ text: string, at: number[] }}
 */
function lowered(line, count = line.chars.length) {
  let text = "";
  /** @type {number[]} */
  const at = [];
  for (let k = 0; k < count; k++) {
    const lc = line.chars[k].c.toLowerCase();
    text += lc;
    for (let u = 0; u < lc.length; u++) at.push(k);
  }
  at.push(count); // the end
  return { text, at };
}

/**
 * The box over characters from..to of a line (to excluded), or null when the
 * range has no visible character.
 * @param {TextLine} line
 * @param {number} from
 * @param {number} to
 * @returns {Area | null}
 */
function rangeBox(line, from, to) {
  /** @type {Area | null} */
  let box = null;
  for (let k = from; k < to; k++) {
    const ch = line.chars[k];
    if (isBlankChar(ch.c)) continue;
    const b = glyphBox(ch, line);
    box = box
      ? [Math.min(box[0], b[0]), Math.min(box[1], b[1]), Math.max(box[2], b[2]), Math.max(box[3], b[3])]
      : b;
  }
  return box && [box[0] - WIDEN, box[1], box[2] + WIDEN, box[3]];
}

/**
 * The line's text without trailing blanks ends in a hyphen: the character
 * count of that trimmed text, else -1.
 * @param {TextLine} line
 */
function hyphenEnd(line) {
  let n = line.chars.length;
  while (n > 0 && isBlankChar(line.chars[n - 1].c)) n--;
  return n > 0 && HYPHENS.has(line.chars[n - 1].c) ? n : -1;
}

/**
 * The areas covering every match of `text` on a list of lines, in MuPDF page
 * space: per line, its own matches, then the words hyphenated onto the next.
 * @param {TextLine[]} list
 * @param {string} text
 * @returns {Area[]}
 */
export function findInLines(list, text) {
  const chars = [...text];
  let a = 0;
  let b = chars.length;
  while (a < b && isBlankChar(chars[a])) a++;
  while (b > a && isBlankChar(chars[b - 1])) b--;
  const want = chars.slice(a, b).join("").toLowerCase();
  if (!want) return [];
  /** @type {Area[]} */
  const out = [];
  /** @param {Area | null} box */
  const add = (box) => {
    if (box) out.push(box);
  };
  list.forEach((line, n) => {
    const own = lowered(line);
    for (let a = own.text.indexOf(want); a >= 0; a = own.text.indexOf(want, a + want.length)) {
      add(rangeBox(line, own.at[a], own.at[a + want.length]));
    }
    const trimmed = hyphenEnd(line);
    const next = list[n + 1];
    if (trimmed < 0 || !next) return;
    const head = lowered(line, trimmed - 1);
    const tail = lowered(next);
    const joined = head.text + tail.text;
    const h = head.text.length;
    for (let a = joined.indexOf(want); a >= 0; a = joined.indexOf(want, a + 1)) {
      if (!(a < h && h < a + want.length)) continue;
      add(rangeBox(line, head.at[a], trimmed));
      add(rangeBox(next, 0, tail.at[a + want.length - h]));
    }
  });
  return out;
}

/**
 * The areas covering every match of `text` on one loaded page, in MuPDF page space.
 * @param {Page} pg
 * @param {string} text
 * @returns {Area[]}
 */
export function findAreas(pg, text) {
  const list = readLines(pg);
  try {
    return findInLines(list, text);
  } finally {
    dropLines(list);
  }
}

/**
 * Request `find`: every match of `text`, ignoring case, on every page of the
 * document, in page coordinates; one element per page with matches.
 * @param {{ text: string }} args
 * @returns {PageAreas[]}
 */
export function find({ text }) {
  const doc = needDoc();
  if (typeof text !== "string") throw new Error("find needs the text as a string");
  /** @type {PageAreas[]} */
  const found = [];
  const n = doc.countPages();
  for (let i = 0; i < n; i++) {
    // Lines already read are reused; the others are read and let go, so a
    // search of a long document doesn't keep every page's text.
    const rects = E.lines.has(i) ? findInLines(lines(i), text) : findAreas(page(i), text);
    if (!rects.length) continue;
    const [x0, y0] = bounds(i);
    found.push({
      i,
      rects: rects.map((r) => /** @type {Area} */ ([r[0] - x0, r[1] - y0, r[2] - x0, r[3] - y0])),
    });
  }
  return found;
}
