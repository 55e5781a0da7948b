// @ts-check
// Emptying MuPDF's store after pages that decode large images: how much a page
// decodes, and pages drawn the same before and after the store was emptied.
import { test } from "node:test";
import assert from "node:assert/strict";
import { open, page } from "../../ui/engine/document.js";
import { render } from "../../ui/engine/render.js";
import { STORE_IMAGE_BUDGET, pageImageBytes } from "../../ui/engine/imagestore.js";
import { isTransfer } from "../../ui/protocol.js";
import { bytesOf, makeDoc } from "../support/pdf/index.mjs";

/**
 * A grey image of `w` × `h` pixels, a gradient, as an image XObject.
 * @param {import("../../ui/mupdf/mupdf.js").PDFDocument} doc
 * @param {number} w
 * @param {number} h
 */
function greyImage(doc, w, h) {
  const pixels = new Uint8Array(w * h).map((_, k) => (k * 7) % 256);
  return doc.addRawStream(pixels, {
    Type: "XObject",
    Subtype: "Image",
    Width: w,
    Height: h,
    ColorSpace: "DeviceGray",
    BitsPerComponent: 8,
  });
}

// The side of a square image that decodes to more than the budget alone.
const BIG = Math.ceil(Math.sqrt(STORE_IMAGE_BUDGET / 4)) + 1;

const DOC = (() => {
  const doc = makeDoc([
    { box: [0, 0, 100, 100], content: "q 100 0 0 100 0 0 cm /A Do Q q 50 0 0 50 0 0 cm /B Do Q" },
    { box: [0, 0, 100, 100], content: "BT /F1 12 Tf 10 50 Td (Only text) Tj ET" },
    { box: [0, 0, 100, 100], content: "q 100 0 0 100 0 0 cm /Big Do Q" },
  ]);
  /** @param {number} i @param {Record<string, any>} xobjects */
  const give = (i, xobjects) => doc.findPage(i).get("Resources").put("XObject", doc.addObject(xobjects));
  give(0, {
    A: greyImage(doc, 10, 20),
    B: greyImage(doc, 30, 4),
    Form: doc.addStream("", { Subtype: "Form" }),
  });
  give(2, { Big: greyImage(doc, BIG, BIG) });
  return bytesOf(doc);
})();

/** @param {number} i */
function pixels(i) {
  const result = render({ i, w: 80, h: 80 });
  assert.ok(isTransfer(result));
  return result.value.data.slice(0, 80 * 80 * 4);
}

test("a page's decoded image size counts the images it draws, four bytes a pixel", () => {
  open({ data: DOC });
  assert.equal(pageImageBytes(page(0)), (10 * 20 + 30 * 4) * 4, "images, not forms");
  assert.equal(pageImageBytes(page(1)), 0, "a page of text");
  assert.equal(pageImageBytes(page(2)), BIG * BIG * 4);
});

test("pages draw the same after a large image emptied MuPDF's store", () => {
  open({ data: DOC });
  const before = [pixels(0), pixels(1)];
  pixels(2); // past the budget: the store is emptied
  assert.deepEqual([pixels(0), pixels(1)], before);
});
