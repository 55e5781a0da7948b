// @ts-check
// The text-heavy document: a long report set in embedded fonts, justified paragraphs,
// headings, bullet lists and ruled tables, with a running header and page numbers.

import * as mupdf from "../../ui/mupdf/mupdf.js";
import { seeded, between, pick, num } from "./random.mjs";
import { embedFont, hex, widthOf } from "../../tests/support/pdf/index.mjs";
import { addCyclingPages } from "./cycling.mjs";

/** @typedef {import("../../tests/support/pdf/index.mjs").EmbeddedFont} EmbeddedFont */
/**
 * The report's fonts by resource name: regular, italic, bold, headings, small print.
 * @typedef {Record<"FR" | "FI" | "FB" | "FH" | "FS", EmbeddedFont>} ReportFonts
 */

const WORDS = (
  "the of and to in a is that for it as was with be by on not he this are or his from at which but have an " +
  "they you were her all she there would their we him been has when who will more no if out so said what up its " +
  "about into than them can only other new some could time these two may then do first any my now such like our over " +
  "man me even most made after also did many before must through back years where much your way well down should " +
  "because each just those people how too little state good very make world still own see men work long get here " +
  "between both life being under never day same another know while last might us great old year off come since " +
  "against go came right used take three revenue operations quarterly budget analysis contract supplier network " +
  "maintenance facility regional committee assessment framework implementation capacity logistics forecast " +
  "procurement compliance inventory distribution investment performance measurement governance schedule"
).split(" ");

const PAGE = [0, 0, 612, 792];
const LEFT = 72;
const WIDTH = 468;
const TOP = 724;
const BOTTOM = 86;
const BODY = 10.5;
const LEAD = 13.6;

/** @param {() => number} rnd */
function sentence(rnd) {
  const n = 6 + Math.floor(rnd() * 16);
  const words = [];
  for (let i = 0; i < n; i++) {
    // Skewed towards the common words at the start of the list, as real prose is.
    let w = WORDS[Math.floor(Math.pow(rnd(), 2.2) * WORDS.length)];
    if (i > 2 && i < n - 2 && rnd() < 0.06) w += ",";
    if (rnd() < 0.03) w = String(Math.floor(rnd() * 9000) + 100);
    words.push(w);
  }
  words[0] = words[0][0].toUpperCase() + words[0].slice(1);
  return words.join(" ") + ".";
}

/**
 * Breaks words into lines of at most `width` points.
 * @param {EmbeddedFont} f
 * @param {string[]} words
 * @param {number} size
 * @param {number} width
 */
function breakLines(f, words, size, width) {
  const space = widthOf(f, " ", size);
  /** @type {string[][]} */
  const lines = [];
  /** @type {string[]} */
  let line = [];
  let w = 0;
  for (const word of words) {
    const ww = widthOf(f, word, size);
    if (line.length && w + space + ww > width) {
      lines.push(line);
      line = [];
      w = 0;
    }
    w += (line.length ? space : 0) + ww;
    line.push(word);
  }
  if (line.length) lines.push(line);
  return lines;
}

/**
 * One justified line as a TJ array: spaces widened by a kerning adjustment.
 * @param {EmbeddedFont} f
 * @param {string[]} words
 * @param {number} size
 * @param {number} width
 * @param {boolean} last the paragraph's last line, set without widening
 */
function justified(f, words, size, width, last) {
  const natural = widthOf(f, words.join(" "), size);
  const gaps = words.length - 1;
  if (last || gaps === 0) return `[${hex(f, words.join(" "))}] TJ`;
  const adj = -((width - natural) / gaps) * (1000 / size);
  const parts = words.map((w, i) => (i < gaps ? hex(f, w + " ") + " " + num(adj) : hex(f, w)));
  return `[${parts.join(" ")}] TJ`;
}

/**
 * Content of one page; the text flows from `state`, which carries the section numbers on.
 * @param {ReportFonts} F
 * @param {number} k page index
 * @param {number} total
 * @param {{ section: number }} state
 */
function pageContent(F, k, total, state) {
  const rnd = seeded(1000 + k);
  const out = [];
  // Running header and rule.
  out.push(
    `0.35 g BT /FS 8 Tf 1 0 0 1 ${LEFT} 752 Tm ${hex(F.FS, `Annual Operations Review - Section ${state.section}`)} Tj ET`,
  );
  const title = `Confidential draft`;
  out.push(
    `BT /FS 8 Tf 1 0 0 1 ${num(LEFT + WIDTH - widthOf(F.FS, title, 8))} 752 Tm ${hex(F.FS, title)} Tj ET`,
  );
  out.push(`0 g 0.5 w ${LEFT} 744 m ${LEFT + WIDTH} 744 l S`);
  let y = TOP;
  while (y > BOTTOM + 3 * LEAD) {
    const room = Math.floor((y - BOTTOM) / LEAD);
    const kind = rnd();
    if (kind < 0.12 && room > 6) {
      state.section++;
      y -= 8;
      const h = `${state.section}. ${sentence(rnd).replace(/\.$/, "").split(" ").slice(0, 6).join(" ")}`;
      out.push(`0.1 0.2 0.45 rg BT /FH 13 Tf 1 0 0 1 ${LEFT} ${num(y)} Tm ${hex(F.FH, h)} Tj ET 0 g`);
      y -= 22;
    } else if (kind < 0.22 && room > 14) {
      y = table(F, rnd, out, y);
    } else if (kind < 0.32 && room > 6) {
      const items = 2 + Math.floor(rnd() * 4);
      for (let i = 0; i < items && y > BOTTOM + LEAD; i++) {
        const lines = breakLines(F.FR, sentence(rnd).split(" "), BODY, WIDTH - 18);
        out.push(`BT /FR ${BODY} Tf 1 0 0 1 ${LEFT + 6} ${num(y)} Tm ${hex(F.FR, "\u2022")} Tj ET`);
        for (const line of lines) {
          if (y <= BOTTOM) break;
          out.push(
            `BT /FR ${BODY} Tf 1 0 0 1 ${LEFT + 18} ${num(y)} Tm [${hex(F.FR, line.join(" "))}] TJ ET`,
          );
          y -= LEAD;
        }
      }
      y -= 5;
    } else {
      let text = "";
      const sentences = 2 + Math.floor(rnd() * 6);
      for (let i = 0; i < sentences; i++) text += (i ? " " : "") + sentence(rnd);
      const lines = breakLines(F.FR, text.split(" "), BODY, WIDTH);
      out.push(`BT /FR ${BODY} Tf`);
      lines.forEach((line, i) => {
        if (y <= BOTTOM) return;
        // Now and then a line in italic or bold, as quotes and lead-ins are set in real reports.
        const font = rnd() < 0.08 ? "FI" : rnd() < 0.05 ? "FB" : "FR";
        out.push(
          `/${font} ${BODY} Tf 1 0 0 1 ${LEFT} ${num(y)} Tm ${justified(F[font], line, BODY, WIDTH, i === lines.length - 1)}`,
        );
        y -= LEAD;
      });
      out.push("ET");
      y -= 5;
    }
  }
  const foot = `Page ${k + 1} of ${total}`;
  out.push(
    `0.35 g BT /FS 8 Tf 1 0 0 1 ${num(306 - widthOf(F.FS, foot, 8) / 2)} 48 Tm ${hex(F.FS, foot)} Tj ET 0 g`,
  );
  return out.join("\n");
}

/**
 * A ruled table of figures with a shaded header row, its operators added to
 * `out` from `y` down; answers the y below it.
 * @param {ReportFonts} F
 * @param {() => number} rnd
 * @param {string[]} out
 * @param {number} y
 */
function table(F, rnd, out, y) {
  const cols = 5;
  const rows = 6 + Math.floor(rnd() * 6);
  const cw = WIDTH / cols;
  const rh = 14;
  y -= 4;
  out.push(`0.88 0.91 0.96 rg ${LEFT} ${num(y - rh + 4)} ${WIDTH} ${rh} re f 0 g`);
  for (let r = 0; r < rows; r++) {
    const ty = y - r * rh;
    for (let c = 0; c < cols; c++) {
      const cell =
        r === 0
          ? pick(rnd, WORDS).toUpperCase().slice(0, 10)
          : c === 0
            ? pick(rnd, WORDS)
            : num(between(rnd, 0, 99999));
      const f = r === 0 ? F.FB : F.FS;
      const x = c === 0 ? LEFT + 3 : LEFT + (c + 1) * cw - 3 - widthOf(f, cell, 8.5);
      out.push(
        `BT /${r === 0 ? "FB" : "FS"} 8.5 Tf 1 0 0 1 ${num(x)} ${num(ty - 6)} Tm ${hex(f, cell)} Tj ET`,
      );
    }
  }
  out.push("0.4 w");
  for (let r = 0; r <= rows; r++)
    out.push(`${LEFT} ${num(y + 4 - r * rh)} m ${LEFT + WIDTH} ${num(y + 4 - r * rh)} l`);
  for (let c = 0; c <= cols; c++)
    out.push(`${num(LEFT + c * cw)} ${num(y + 4)} m ${num(LEFT + c * cw)} ${num(y + 4 - rows * rh)} l`);
  out.push("S");
  return y - rows * rh - 14;
}

/**
 * @param {number} total pages
 * @returns {mupdf.PDFDocument}
 */
export function makeReport(total) {
  const doc = new mupdf.PDFDocument();
  const F = {
    FR: embedFont(doc, "Times-Roman"),
    FI: embedFont(doc, "Times-Italic"),
    FB: embedFont(doc, "Times-Bold"),
    FH: embedFont(doc, "Helvetica-Bold"),
    FS: embedFont(doc, "Helvetica"),
  };
  const resources = doc.addObject({
    Font: Object.fromEntries(Object.entries(F).map(([k, f]) => [k, f.ref])),
  });
  const state = { section: 1 };
  const pages = [];
  for (let k = 0; k < total; k++) pages.push({ resources, contents: pageContent(F, k, total, state) });
  addCyclingPages(doc, PAGE, pages, total);
  for (const f of Object.values(F)) f.font.destroy();
  return doc;
}
