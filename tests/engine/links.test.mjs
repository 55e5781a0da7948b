// @ts-check
// Link records: boxes in page coordinates, web links, destinations inside the
// document, and links that cannot be resolved.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as mupdf from "../../ui/mupdf/mupdf.js";
import { open } from "../../ui/engine/document.js";
import { links } from "../../ui/engine/render.js";
import { pdfBytes, reopen } from "../support/pdf/index.mjs";

/**
 * Link annotations for a page, each a Rect (PDF user space) and the entries to add.
 * @param {[mupdf.Rect, (doc: mupdf.PDFDocument) => Record<string, any>][]} linkList
 */
function withLinks(linkList) {
  /** @param {mupdf.PDFDocument} doc @param {mupdf.PDFObject} pageObj */
  return (doc, pageObj) => {
    const annots = doc.newArray();
    for (const [rect, entries] of linkList) {
      annots.push(
        doc.addObject({ Type: "Annot", Subtype: "Link", Rect: rect, Border: [0, 0, 0], ...entries(doc) }),
      );
    }
    pageObj.put("Annots", annots);
  };
}

/**
 * A Dest array to page `n` of the document with a view of `type` and its numbers.
 * @param {number} n
 * @param {string} type
 * @param {(number | null)[]} numbers
 */
function dest(n, type, ...numbers) {
  /** @param {mupdf.PDFDocument} doc */
  return (doc) => ({ Dest: [doc.findPage(n), type, ...numbers] });
}

/** @param {string} uri */
function web(uri) {
  return () => ({ A: { S: "URI", URI: `(${uri})` } });
}

// Page 0 is cropped away from the media box's origin: crop box [100, 200, 400, 600],
// so a PDF point (px, py) is at page coordinates (px - 100, 600 - py).
// Page 1 is cropped too: crop box [0, 100, 300, 600], so its top is at PDF y 600.
const DOC = pdfBytes([
  {
    crop: [100, 200, 400, 600],
    extra: withLinks([
      [[110, 560, 210, 580], dest(1, "Fit")],
      [[110, 530, 210, 550], dest(1, "XYZ", 0, 500, 0)],
      [[110, 500, 210, 520], dest(1, "XYZ", null, null, null)],
      [[110, 470, 210, 490], () => ({ Dest: "(nowhere)" })],
      [[110, 440, 210, 460], dest(1, "FitH", 450)],
      [[110, 410, 210, 430], dest(1, "FitV", 30)],
      [[110, 380, 210, 400], dest(1, "FitR", 10, 200, 100, 400)],
      [[110, 350, 210, 370], dest(1, "FitBH", 350)],
      [[110, 320, 210, 340], dest(0, "FitB")],
      [[110, 290, 210, 310], web("https://example.com/a?b=c&d=%20e")],
      [[110, 260, 210, 280], web("mailto:someone@example.com")],
    ]),
  },
  { crop: [0, 100, 300, 600] },
]);

test("links come back in MuPDF's order with boxes in page coordinates", () => {
  open({ data: DOC });
  const records = links({ i: 0 });

  const expected = new Map([
    [20, { page: 1 }],
    [50, { page: 1, destY: 100 }],
    [80, { page: 1 }],
    [140, { page: 1, destY: 150 }],
    [170, { page: 1 }],
    [200, { page: 1, destY: 200 }],
    [230, { page: 1, destY: 250 }],
    [260, { page: 0 }],
    [290, { uri: "https://example.com/a?b=c&d=%20e" }],
    [320, { uri: "mailto:someone@example.com" }],
  ]);
  // MuPDF's own listing of the page's links, less the one that cannot be resolved.
  const doc = reopen(DOC);
  const order = doc
    .loadPage(0)
    .getLinks()
    .map((l) => l.getBounds()[1])
    .filter((y) => y !== 110);
  doc.destroy();
  assert.equal(order.length, expected.size);

  assert.deepEqual(
    records,
    order.map((y) => ({ x: 10, y, w: 100, h: 20, ...expected.get(y) })),
  );
});

test("a page without links has none, and a missing page fails", () => {
  open({ data: DOC });
  assert.deepEqual(links({ i: 1 }), []);
  assert.throws(() => links({ i: 2 }), /page/);
});
