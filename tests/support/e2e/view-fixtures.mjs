// @ts-check
// PDFs for the page-view tests, written by MuPDF.js: a long document of pages
// that all differ in size, with lines of text and links of every kind on its
// first page, and a short document whose first page is slow to draw.

import { writeFileSync } from "node:fs";
import { join } from "node:path";
import * as mupdf from "../../../node_modules/mupdf/dist/mupdf.js";

/** Pages of the long document. */
export const PAGE_COUNT = 30;

/**
 * Size in points of page i of the long document: every page differs, and the
 * first is the narrowest, so Fit width leaves the later pages wider than the view.
 * @param {number} i
 */
export function pageSize(i) {
  return { w: 250 + 7 * i, h: 320 + 9 * i };
}

/** The three lines of body text on page 1, top to bottom. */
export const BODY = ["The quick brown fox", "jumps over the lazy dog", "and runs far away."];

/** Body text: 12 pt lines, baselines this far below the page's top. */
const BODY_TOP = 90;
const BODY_LEADING = 18;

/**
 * @typedef {object} LinkSpec
 * @property {string} name what the test calls it
 * @property {number[]} rect [x0, y0, x1, y1] in page coordinates (points from the top left, y down)
 * @property {string} [uri] a link that leaves the document
 * @property {number} [page] the destination's page index
 * @property {"XYZ" | "Fit"} [view]
 * @property {number | null} [top] an XYZ destination's height in PDF space (y up), null for none
 */

/** A long URI with a scheme that is refused, longer than the toast shows. */
export const LONG_URI = `ftp://files.example.com/${"archive/".repeat(12)}report.pdf`;

/**
 * What the links on page 1 of the long document point to.
 * @type {Omit<LinkSpec, "rect">[]}
 */
const TARGETS = [
  { name: "xyz", page: 19, view: "XYZ", top: pageSize(19).h - 150 },
  { name: "fit", page: 24, view: "Fit" },
  { name: "xyz without a height", page: 27, view: "XYZ", top: null },
  { name: "https", uri: "https://example.com/a?b=1&c=d" },
  { name: "mailto", uri: "MAILTO:Zoe@example.com" },
  { name: "doi", uri: "FILE://dx.doi.org/10.1000/182" },
  { name: "http", uri: "http://example.invalid/quiltern-test" },
  { name: "javascript", uri: "javascript:alert(1)" },
  { name: "file", uri: "file:///etc/passwd" },
  { name: "long", uri: LONG_URI },
];

/**
 * The links on page 1 of the long document, in a grid below its text.
 * @type {LinkSpec[]}
 */
export const LINKS = TARGETS.map((link, n) => {
  const x0 = 20 + (n % 2) * 110;
  const y0 = 160 + Math.floor(n / 2) * 26;
  return { ...link, rect: [x0, y0, x0 + 100, y0 + 18] };
});

/**
 * @param {string} text
 */
function pdfText(text) {
  return text.replace(/[\\()]/g, (c) => `\\${c}`);
}

/**
 * @param {mupdf.PDFDocument} doc
 * @returns {Uint8Array}
 */
function bytesOf(doc) {
  const buffer = doc.saveToBuffer("");
  try {
    return buffer.asUint8Array().slice();
  } finally {
    buffer.destroy();
  }
}

/**
 * A link annotation on a page `h` points high.
 * @param {mupdf.PDFDocument} doc
 * @param {LinkSpec} link
 * @param {number} h
 * @param {mupdf.PDFObject[]} pages the page objects, for destinations
 */
function linkAnnot(doc, link, h, pages) {
  const annot = doc.newDictionary();
  annot.put("Type", doc.newName("Annot"));
  annot.put("Subtype", doc.newName("Link"));
  const [x0, y0, x1, y1] = link.rect;
  const rect = doc.newArray();
  for (const v of [x0, h - y1, x1, h - y0]) rect.push(doc.newReal(v));
  annot.put("Rect", rect);
  const border = doc.newArray();
  for (const v of [0, 0, 0]) border.push(doc.newInteger(v));
  annot.put("Border", border);
  if (link.uri !== undefined) {
    const action = doc.newDictionary();
    action.put("S", doc.newName("URI"));
    action.put("URI", doc.newString(link.uri));
    annot.put("A", action);
  } else {
    const dest = doc.newArray();
    dest.push(pages[/** @type {number} */ (link.page)]);
    dest.push(doc.newName(/** @type {string} */ (link.view)));
    if (link.view === "XYZ") {
      dest.push(doc.newNull());
      dest.push(link.top === null || link.top === undefined ? doc.newNull() : doc.newReal(link.top));
      dest.push(doc.newNull());
    }
    annot.put("Dest", dest);
  }
  return doc.addObject(annot);
}

/**
 * The long document: PAGE_COUNT pages of pageSize(i), each titled "Page n",
 * page 1 with the BODY lines and the LINKS.
 */
export function longPdfBytes() {
  const doc = new mupdf.PDFDocument();
  try {
    const font = doc.addSimpleFont(new mupdf.Font("Helvetica"));
    const pages = [];
    for (let i = 0; i < PAGE_COUNT; i++) {
      const { w, h } = pageSize(i);
      let content = `BT /F1 18 Tf 20 ${h - 40} Td (Page ${i + 1}) Tj ET`;
      if (i === 0) {
        BODY.forEach((line, n) => {
          content += `\nBT /F1 12 Tf 20 ${h - BODY_TOP - n * BODY_LEADING} Td (${pdfText(line)}) Tj ET`;
        });
      }
      pages.push(doc.addPage([0, 0, w, h], 0, { Font: { F1: font } }, content));
    }
    const annots = doc.newArray();
    for (const link of LINKS) annots.push(linkAnnot(doc, link, pageSize(0).h, pages));
    pages[0].put("Annots", annots);
    for (const page of pages) doc.insertPage(-1, page);
    return bytesOf(doc);
  } finally {
    doc.destroy();
  }
}

/**
 * A document of three Letter pages whose first page carries `curves` filled
 * curves, enough to make drawing it take a while at any zoom.
 * @param {number} curves
 */
export function slowPdfBytes(curves) {
  const doc = new mupdf.PDFDocument();
  try {
    const font = doc.addSimpleFont(new mupdf.Font("Helvetica"));
    for (let i = 0; i < 3; i++) {
      const ops = [];
      if (i === 0) {
        for (let n = 0; n < curves; n++) {
          const x = (n * 37) % 580;
          const y = (n * 53) % 700;
          ops.push(
            `${(n % 7) / 7} ${(n % 5) / 5} ${(n % 3) / 3} rg ${x} ${y} m ${x + 30} ${y + 5} ${x + 2} ${y + 40} ${x + 25} ${y + 25} c h f`,
          );
        }
      }
      ops.push(`0 g BT /F1 24 Tf 72 740 Td (Slow page ${i + 1}) Tj ET`);
      doc.insertPage(-1, doc.addPage([0, 0, 612, 792], 0, { Font: { F1: font } }, ops.join("\n")));
    }
    return bytesOf(doc);
  } finally {
    doc.destroy();
  }
}

/**
 * Writes bytes into `dir` under `name` and answers the full path.
 * @param {string} dir
 * @param {string} name
 * @param {Uint8Array} bytes
 */
export function writeFixture(dir, name, bytes) {
  const path = join(dir, name);
  writeFileSync(path, bytes);
  return path;
}
