// @ts-check
// Requests with arguments or files that are out of bounds: each gets a clear
// message (or a sound result) and the document stays as it was.
import { test } from "node:test";
import assert from "node:assert/strict";
import { E, open, unlock, needDoc, page } from "../../ui/engine/document.js";
import { render, sizes, links } from "../../ui/engine/render.js";
import { rotate } from "../../ui/engine/pages.js";
import { text } from "../../ui/engine/text/lines.js";
import { addTextRequest } from "../../ui/engine/text/edit.js";
import { save } from "../../ui/engine/save/output.js";
import { isTransfer } from "../../ui/protocol.js";
import { makeDoc, bytesOf, pdfBytes, reopen } from "../support/pdf/index.mjs";
import { unlocked } from "../support/engine/replies.mjs";

const ONE_PAGE = pdfBytes([{ box: [0, 0, 200, 300] }]);

/**
 * The bytes a `save` request answers.
 * @param {Parameters<typeof save>[0]} args
 */
function saved(args) {
  const result = save(args);
  assert.ok(isTransfer(result));
  return /** @type {Uint8Array} */ (result.value);
}

/**
 * Every content stream of page 0 of `bytes`, as text.
 * @param {Uint8Array} bytes
 */
function contentsOf(bytes) {
  const doc = reopen(bytes);
  try {
    const contents = doc.findPage(0).get("Contents");
    const streams = contents.isArray()
      ? Array.from({ length: contents.length }, (_, k) => contents.get(k))
      : [contents];
    return streams.map((s) => s.readStream().asString()).join("\n");
  } finally {
    doc.destroy();
  }
}

test("unlock is only for a locked document: an open one keeps its password and saves its edits", () => {
  const encrypted = pdfBytes(
    [{ box: [0, 0, 200, 300] }],
    "encrypt=rc4-128,user-password=right,owner-password=owner",
  );
  assert.deepEqual(open({ data: encrypted }), { locked: true });
  unlocked(unlock({ pw: "right" }));
  assert.throws(() => unlock({ pw: "wrong" }), { message: "The document is not locked" });
  assert.equal(E.password, "right");
  addTextRequest({ i: 0, x: 20, y: 50, text: "Kept" });
  const bytes = saved({ tidy: false });
  const doc = reopen(bytes, "right");
  try {
    const stext = doc.loadPage(0).toStructuredText("");
    assert.match(stext.asText(), /Kept/);
  } finally {
    doc.destroy();
  }
  unlocked(open({ data: ONE_PAGE }));
  assert.throws(() => unlock({ pw: "" }), { message: "The document is not locked" });
});

test("page indexes are checked against the page count, 2^32 and beyond too", () => {
  unlocked(open({ data: pdfBytes([{ box: [0, 0, 200, 300] }, { box: [0, 0, 100, 100] }]) }));
  for (const i of [2, -1, 2 ** 32, 2 ** 32 + 1, 2 ** 53, 1.5, NaN]) {
    const message = `Invalid page index: ${i}`;
    assert.throws(() => page(i), { message }, String(i));
    assert.throws(() => sizes({ pages: [0, i] }), { message }, String(i));
    assert.throws(() => render({ i, scale: 1 }), { message }, String(i));
    assert.throws(() => text({ i }), { message }, String(i));
    assert.throws(() => links({ i }), { message }, String(i));
    assert.throws(() => rotate({ pages: [i], by: 90 }), { message }, String(i));
    assert.throws(() => addTextRequest({ i, x: 1, y: 1, text: "x" }), { message }, String(i));
  }
  assert.equal(needDoc().canUndo(), false, "nothing changed");
});

test("a rotation from the file is reduced modulo 360 before it is turned", () => {
  const doc = makeDoc([{ box: [0, 0, 100, 200] }, { box: [0, 0, 100, 200] }, { box: [0, 0, 100, 200] }]);
  doc.findPage(0).put("Rotate", 7);
  doc.findPage(1).put("Rotate", 720 + 90);
  doc.findPage(2).put("Rotate", -3600 - 90);
  // MuPDF reads 10^20 as a wrapped 64-bit integer, 7766279631452241920, whose
  // nearest double is 180 (mod 360); divided by 90 first it came out as 160.
  const source = new TextDecoder("latin1")
    .decode(bytesOf(doc))
    .replace("/Rotate 7", "/Rotate 100000000000000000000");
  unlocked(open({ data: Uint8Array.from(source, (c) => c.charCodeAt(0)) }));
  rotate({ pages: [0, 1, 2], by: 90 });
  const now = [0, 1, 2].map((i) => needDoc().findPage(i).get("Rotate").valueOf());
  assert.deepEqual(now, [270, 180, 0]);
});

test("numbers written into content are never in exponent form, however large", () => {
  unlocked(open({ data: ONE_PAGE }));
  addTextRequest({ i: 0, x: 1e21, y: 50, text: "far" });
  addTextRequest({ i: 0, x: 20, y: 50, text: "big", size: 1e22 });
  addTextRequest({ i: 0, x: -1e300, y: 50, text: "far left" });
  const content = contentsOf(saved({ tidy: false }));
  assert.doesNotMatch(content, /\d[eE][+-]?\d/);
  assert.match(content, /1000000000000000000000/);
});

test("render refuses sizes beyond what a canvas can show, with a message", () => {
  unlocked(open({ data: ONE_PAGE }));
  const cases = [{ w: 2 ** 31, h: 1 }, { w: 1, h: 40000 }, { w: 20000, h: 20000 }, { scale: 1e6 }];
  for (const args of cases) {
    assert.throws(() => render({ i: 0, ...args }), /too large to draw/, JSON.stringify(args));
  }
  assert.throws(() => render({ i: 0, w: 10.5, h: 10 }), /whole/);
  const ok = render({ i: 0, w: 16000, h: 2 });
  assert.ok(isTransfer(ok));
  assert.equal(/** @type {any} */ (ok.value).data.length, 16000 * 2 * 4);
});

test("a file whose page tree can't be followed fails to open with a clear message", () => {
  const broken = makeDoc([{}]);
  broken.getTrailer().get("Root").put("Pages", broken.newInteger(5));
  const empty = makeDoc([{}]);
  const tree = empty.getTrailer().get("Root").get("Pages");
  tree.put("Kids", empty.newArray());
  tree.put("Count", 0);
  for (const bytes of [bytesOf(broken), bytesOf(empty)]) {
    assert.throws(() => open({ data: bytes }), {
      message: "No pages could be read from this PDF: its page tree is damaged or empty",
    });
    assert.equal(E.doc, null, "no document is left open");
  }
  unlocked(open({ data: ONE_PAGE }));
});

test("a page whose object is missing from the file renders blank and refuses changes with a message", () => {
  const doc = makeDoc([{ box: [0, 0, 200, 300] }, { box: [0, 0, 200, 300] }]);
  const kids = doc.getTrailer().get("Root").get("Pages").get("Kids");
  kids.put(0, doc.newIndirect(9999));
  unlocked(open({ data: bytesOf(doc) }));
  doc.destroy();
  assert.ok(isTransfer(render({ i: 0, scale: 0.1 })));
  const message = "This page can't be changed: its page object is missing from the file";
  assert.throws(() => addTextRequest({ i: 0, x: 20, y: 20, text: "x" }), { message });
  assert.throws(() => rotate({ pages: [1, 0], by: 90 }), { message });
  assert.equal(needDoc().canUndo(), false);
  addTextRequest({ i: 1, x: 20, y: 20, text: "x" });
  assert.throws(() => save({ tidy: true, order: [1, 0] }), {
    message: "Page 1 of the file is missing its page object, so the pages can't be rearranged",
  });
  assert.ok(isTransfer(save({ tidy: true, order: [1] })));
});
