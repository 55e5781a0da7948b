// @ts-check
// Saving every page in a new order, from a page tree of several levels whose
// pages inherit their boxes, turn and resources from the nodes above them.
import { test } from "node:test";
import assert from "node:assert/strict";
import { open } from "../../ui/engine/document.js";
import { save } from "../../ui/engine/save/output.js";
import { isTransfer } from "../../ui/protocol.js";
import { makeDoc, bytesOf, readPdf, reopen, textAt } from "../support/pdf/index.mjs";
import { unlocked } from "../support/engine/replies.mjs";

/**
 * Five pages "P1" … "P5" under a root with two nodes: the first node gives
 * its two pages a 200 × 100 box, a quarter turn and the font; the second
 * node's pages have their own.
 */
function nestedTree() {
  const doc = makeDoc(
    [1, 2, 3, 4, 5].map((k) => ({
      box: /** @type {[number, number, number, number]} */ ([0, 0, 300, 400]),
      content: textAt("F2", 20, 10, 50, `P${k}`),
    })),
  );
  const root = doc.getTrailer().get("Root").get("Pages");
  const pages = [0, 1, 2, 3, 4].map((i) => doc.findPage(i));
  const resources = pages[0].get("Resources");
  const first = doc.addObject({
    Type: doc.newName("Pages"),
    Count: 2,
    MediaBox: [0, 0, 200, 100],
    Rotate: 90,
    Resources: resources,
  });
  const second = doc.addObject({ Type: doc.newName("Pages"), Count: 2 });
  /** @type {[import("../../ui/mupdf/mupdf.js").PDFObject, import("../../ui/mupdf/mupdf.js").PDFObject[]][]} */
  const nodes = [
    [first, [pages[0], pages[1]]],
    [second, [pages[2], pages[3]]],
  ];
  for (const [node, kids] of nodes) {
    const list = doc.newArray();
    for (const page of kids) {
      page.put("Parent", node);
      list.push(page);
    }
    node.put("Kids", list);
  }
  for (const page of [pages[0], pages[1]]) {
    page.delete("MediaBox");
    page.delete("Resources");
    page.delete("Rotate");
  }
  const top = doc.newArray();
  top.push(first);
  top.push(second);
  top.push(pages[4]);
  root.put("Kids", top);
  root.put("Count", 5);
  const bytes = bytesOf(doc);
  doc.destroy();
  return bytes;
}

test("every page in a new order keeps what it inherited, and the file opens on the new first page", () => {
  const bytes = nestedTree();
  const before = readPdf(bytes).pages;
  assert.deepEqual(
    before.map((p) => [p.text, p.w, p.h]),
    [
      ["P1", 100, 200],
      ["P2", 100, 200],
      ["P3", 300, 400],
      ["P4", 300, 400],
      ["P5", 300, 400],
    ],
  );
  unlocked(open({ data: bytes }));
  const order = [4, 1, 3, 0, 2];
  const result = save({ tidy: true, order });
  assert.ok(isTransfer(result));
  const saved = /** @type {Uint8Array} */ (result.value);
  assert.deepEqual(
    readPdf(saved).pages,
    order.map((i) => before[i]),
  );
  const doc = reopen(saved);
  try {
    const action = doc.getTrailer().get("Root").get("OpenAction").get(0);
    assert.equal(action.asIndirect(), doc.findPage(0).asIndirect());
    assert.equal(doc.countPages(), 5);
  } finally {
    doc.destroy();
  }
});
