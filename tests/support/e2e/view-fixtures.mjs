// @ts-check
// PDFs for the page-view tests, written by MuPDF.js: a long document of pages
// that all differ in size, with lines of text and links of every kind on its
// first page, and a short document whose first page is slow to draw; both are
// made with the shared PDF builder.

import * as mupdf from "../../../ui/mupdf/mupdf.js";
import { pdfBytes, textAt } from "../pdf/index.mjs";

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

/** The long document's one font. */
const FONTS = { F1: "Helvetica" };

/**
 * A link annotation on a page `h` points high.
 * @param {mupdf.PDFDocument} doc
 * @param {LinkSpec} link
 * @param {number} h
 */
function linkAnnot(doc, link, h) {
  const [x0, y0, x1, y1] = link.rect;
  const annot = doc.newDictionary();
  annot.put("Type", doc.newName("Annot"));
  annot.put("Subtype", doc.newName("Link"));
  annot.put(
    "Rect",
    [x0, h - y1, x1, h - y0].map((v) => doc.newReal(v)),
  );
  annot.put("Border", [0, 0, 0]);
  if (link.uri !== undefined) {
    annot.put("A", { S: "URI", URI: doc.newString(link.uri) });
  } else if (link.page !== undefined && link.view !== undefined) {
    const top = link.top === null || link.top === undefined ? null : doc.newReal(link.top);
    const rest = link.view === "XYZ" ? [null, top, null] : [];
    annot.put("Dest", [doc.findPage(link.page), link.view, ...rest]);
  } else {
    throw new Error(`link "${link.name}" has neither a URI nor a page and view`);
  }
  return doc.addObject(annot);
}

/**
 * The long document: PAGE_COUNT pages of pageSize(i), each titled "Page n",
 * page 1 with the BODY lines and the LINKS.
 */
export function longPdfBytes() {
  /** @type {import("../pdf/index.mjs").PageRecipe[]} */
  const pages = Array.from({ length: PAGE_COUNT }, (_, i) => {
    const { w, h } = pageSize(i);
    const lines = [textAt("F1", 18, 20, h - 40, `Page ${i + 1}`)];
    if (i === 0)
      BODY.forEach((line, n) => lines.push(textAt("F1", 12, 20, h - BODY_TOP - n * BODY_LEADING, line)));
    return { box: [0, 0, w, h], content: lines.join("\n") };
  });
  pages[0].extra = (doc, page) =>
    page.put(
      "Annots",
      LINKS.map((link) => linkAnnot(doc, link, pageSize(0).h)),
    );
  return pdfBytes(pages, "", FONTS);
}

/**
 * A document of three Letter pages whose first page carries `curves` filled
 * curves, enough to make drawing it take a while at any zoom.
 * @param {number} curves
 */
export function slowPdfBytes(curves) {
  const pages = [0, 1, 2].map((i) => {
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
    ops.push(`0 g ${textAt("F1", 24, 72, 740, `Slow page ${i + 1}`)}`);
    return { content: ops.join("\n") };
  });
  return pdfBytes(pages, "", FONTS);
}
