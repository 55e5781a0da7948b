// @ts-check
// Opening, unlocking, the journal wrapper, undo and redo, on real MuPDF.js.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  E,
  open,
  loadedBytes,
  unlock,
  undo,
  redo,
  operation,
  page,
  forget,
  needDoc,
  NO_DOCUMENT,
  LOCKED,
  NOT_A_PDF,
} from "../../ui/engine/document.js";
import { makeDoc, bytesOf, pdfBytes, reopen, catalogValue, setCatalogValue } from "../support/pdf/index.mjs";
import { unlocked } from "../support/engine/replies.mjs";

const TWO_PAGES = pdfBytes([{ box: [0, 0, 200, 300] }, { box: [0, 0, 400, 100], rotate: 90 }]);
const ENCRYPTED = pdfBytes(
  [{ box: [0, 0, 200, 300] }],
  "encrypt=aes-256,user-password=user pw,owner-password=owner pw",
);

/**
 * The catalog value `key` of the live document.
 * @param {string} key
 */
function live(key) {
  return catalogValue(needDoc(), key);
}

test("open gives every page's size and leaves every page loaded", () => {
  const info = unlocked(open({ data: TWO_PAGES }));
  assert.deepEqual(info.pages, [
    { w: 200, h: 300 },
    { w: 100, h: 400 },
  ]);
  assert.deepEqual(info.meta, { info: {}, xmp: false });
  assert.equal(E.pages.size, 2);
  assert.deepEqual(loadedBytes(), TWO_PAGES);
});

test("the engine holds the opened bytes once: the document reads them where they are", () => {
  const data = TWO_PAGES.slice();
  open({ data });
  assert.equal(E.source, data, "the bytes themselves, no copy");
  const copy = loadedBytes();
  assert.deepEqual(copy, TWO_PAGES);
  assert.notEqual(copy.buffer, data.buffer, "what leaves the engine is a copy");
  // Pages loaded afresh read them again.
  forget();
  assert.deepEqual(page(1).getBounds(), [0, 0, 100, 400]);
  assert.equal(needDoc().loadPage(0).getObject().get("MediaBox").toString(), "[0 0 200 300]");
});

test("the document-properties record holds the non-empty Info entries and the XMP flag", () => {
  const doc = makeDoc([{}]);
  doc.setMetaData("info:Title", "Quarterly report");
  doc.setMetaData("info:Author", "Ann Ödegaard");
  doc.setMetaData("info:Subject", "");
  doc.setMetaData("info:CreationDate", "D:20240102030405+01'00'");
  setCatalogValue(doc, "Metadata", doc.addStream("<x:xmpmeta/>", { Type: "Metadata", Subtype: "XML" }));
  const info = unlocked(open({ data: bytesOf(doc) }));
  assert.deepEqual(info.meta, {
    info: { Title: "Quarterly report", Author: "Ann Ödegaard", CreationDate: "D:20240102030405+01'00'" },
    xmp: true,
  });
});

test("bytes that are not a PDF fail and leave no document, the previous one closed too", () => {
  const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13]);
  const truncated = TWO_PAGES.slice(0, TWO_PAGES.length / 2);
  const cases = [
    { name: "an image", data: png, error: NOT_A_PDF },
    { name: "empty bytes", data: new Uint8Array(0), error: "no objects found" },
    { name: "a truncated PDF", data: truncated, error: /./ },
  ];
  for (const c of cases) {
    open({ data: TWO_PAGES });
    assert.throws(
      () => open({ data: c.data }),
      (e) => {
        assert.ok(e instanceof Error, c.name);
        if (typeof c.error === "string") assert.equal(e.message, c.error, c.name);
        else assert.match(e.message, c.error, c.name);
        return true;
      },
    );
    assert.equal(E.doc, null, c.name);
    assert.equal(E.pages.size, 0, c.name);
    assert.equal(E.source, null, `${c.name}: nothing kept`);
    assert.throws(() => redo(), { message: NO_DOCUMENT }, c.name);
  }
});

test("a PDF with a broken cross-reference table is repaired and opens", () => {
  const text = new TextDecoder("latin1").decode(TWO_PAGES);
  const at = text.lastIndexOf("startxref");
  const tail = new TextEncoder().encode("startxref\n99999999\n%%EOF\n");
  const broken = new Uint8Array(at + tail.length);
  broken.set(TWO_PAGES.subarray(0, at));
  broken.set(tail, at);
  const info = unlocked(open({ data: broken }));
  assert.equal(info.pages.length, 2);
});

test("a protected PDF stays locked until the right password, which the engine keeps", () => {
  assert.deepEqual(open({ data: ENCRYPTED }), { locked: true });
  assert.throws(() => undo({}), { message: LOCKED });
  assert.deepEqual(unlock({ pw: "wrong" }), { locked: true });
  assert.deepEqual(unlock({ pw: "" }), { locked: true });
  assert.throws(() => page(0), { message: LOCKED });
  const info = unlocked(unlock({ pw: "user pw" }));
  assert.deepEqual(info.pages, [{ w: 200, h: 300 }]);
  assert.equal(E.password, "user pw");

  // Reopening what was just saved needs no password again.
  assert.deepEqual(unlocked(open({ data: ENCRYPTED, keepPassword: true })).pages, [{ w: 200, h: 300 }]);
  assert.equal(E.password, "user pw");
  // Without keepPassword it is locked again, and the kept password is gone.
  assert.deepEqual(open({ data: ENCRYPTED }), { locked: true });
  assert.equal(E.password, null);
  assert.deepEqual(open({ data: ENCRYPTED, keepPassword: true }), { locked: true });
  // The owner password unlocks as well.
  assert.deepEqual(unlocked(unlock({ pw: "owner pw" })).pages, [{ w: 200, h: 300 }]);
});

test("unlock and page requests without a document fail", () => {
  assert.throws(() => open({ data: new Uint8Array(0) }));
  assert.throws(() => unlock({ pw: "x" }), { message: NO_DOCUMENT });
  assert.throws(() => page(0), { message: NO_DOCUMENT });
  assert.throws(() => undo({}), { message: NO_DOCUMENT });
});

test("a step that fails leaves the document and the journal as they were", () => {
  open({ data: TWO_PAGES });
  operation("First", undefined, () => setCatalogValue(needDoc(), "X", 1));
  page(0);
  page(1);
  assert.throws(
    () =>
      operation("Second", 0, () => {
        setCatalogValue(needDoc(), "X", 2);
        setCatalogValue(needDoc(), "Y", 3);
        throw new Error("the change failed");
      }),
    { message: "the change failed" },
  );
  assert.equal(live("X"), 1);
  assert.equal(live("Y"), null);
  assert.deepEqual(needDoc().getJournal().steps, ["First"]);
  // Only the named page was dropped.
  assert.equal(E.pages.has(0), false);
  assert.equal(E.pages.has(1), true);

  undo({});
  assert.equal(live("X"), null);
  assert.equal(needDoc().canUndo(), false);
});

test("a step returns its change's result and drops the caches of its page, or of all pages", () => {
  open({ data: TWO_PAGES });
  assert.equal(
    operation("One page", 1, () => 42),
    42,
  );
  assert.deepEqual([...E.pages.keys()], [0]);
  page(1);
  operation("All pages", null, () => {});
  assert.equal(E.pages.size, 0);
});

test("undo and redo with nothing to do succeed and only drop the caches", () => {
  open({ data: TWO_PAGES });
  const first = page(0);
  assert.equal(undo({}), undefined);
  assert.equal(first.pointer, 0, "the cached page was released");
  assert.equal(E.pages.size, 0);
  page(0);
  assert.equal(redo(), undefined);
  assert.equal(E.pages.size, 0);
  assert.deepEqual(needDoc().getJournal(), { position: 0, steps: [] });
});

test("undo then redo brings a step back", () => {
  open({ data: TWO_PAGES });
  operation("Set X", undefined, () => setCatalogValue(needDoc(), "X", 7));
  undo({});
  assert.equal(live("X"), null);
  redo();
  assert.equal(live("X"), 7);
});

test("undo with reload keeps earlier steps in the reloaded bytes and empties the journal", () => {
  open({ data: TWO_PAGES });
  operation("Earlier", undefined, () => setCatalogValue(needDoc(), "Earlier", 1));
  operation("Redaction", undefined, () => setCatalogValue(needDoc(), "Later", 2));
  undo({ reload: true });

  assert.equal(live("Earlier"), 1);
  assert.equal(live("Later"), null);
  assert.equal(needDoc().canUndo(), false);
  assert.equal(needDoc().canRedo(), false);
  undo({});
  assert.equal(live("Earlier"), 1, "nothing left to undo");

  const saved = reopen(loadedBytes());
  assert.equal(catalogValue(saved, "Earlier"), 1);
  assert.equal(catalogValue(saved, "Later"), null);
  saved.destroy();

  // The reloaded document records new steps again.
  operation("After", undefined, () => setCatalogValue(needDoc(), "After", 3));
  undo({});
  assert.equal(live("After"), null);
});

test("undo with reload of a protected document reopens it with the kept password", () => {
  open({ data: ENCRYPTED });
  unlock({ pw: "user pw" });
  operation("Set X", undefined, () => setCatalogValue(needDoc(), "X", 1));
  operation("Set Y", undefined, () => setCatalogValue(needDoc(), "Y", 1));
  undo({ reload: true });
  assert.equal(E.locked, false);
  assert.deepEqual(needDoc().loadPage(0).getBounds(), [0, 0, 200, 300]);
  assert.equal(live("X"), 1);

  const saved = reopen(loadedBytes());
  assert.equal(saved.needsPassword(), true, "the reloaded bytes keep their encryption");
  saved.destroy();
});

test("forget releases the cached pages", () => {
  open({ data: TWO_PAGES });
  const a = page(0);
  const b = page(1);
  assert.equal(page(0), a, "a page is loaded once");
  forget(0);
  assert.equal(a.pointer, 0);
  assert.notEqual(b.pointer, 0);
  forget();
  assert.equal(b.pointer, 0);
  assert.equal(E.pages.size, 0);
});
