// @ts-check
// Opening through the open dialog, on one program for the whole file: the
// tests run in order, each starting from what the one before left.

import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { EMPTY_VIEW, Key, startApp, tempDir } from "../support/e2e/harness.mjs";
import { mupdfOpenError, writeTextPdf } from "../support/pdf/index.mjs";

const dir = tempDir();
const LETTER = { w: 612, h: 792 };
const A4 = { w: 595, h: 842 };

mkdirSync(join(dir, "folder.pdf"));
writeFileSync(join(dir, "empty.pdf"), new Uint8Array(0));
writeFileSync(join(dir, "scan.pdf.txt"), "text");

/** Files that can't be opened, and the toast each one gets. */
const FAILURES = [
  { what: "a name ending in .pdf.txt", path: join(dir, "scan.pdf.txt"), message: "That is not a PDF" },
  {
    what: "a folder named .pdf",
    path: join(dir, "folder.pdf"),
    message: "Could not open: Is a directory (os error 21)",
  },
  {
    what: "an empty .pdf file",
    path: join(dir, "empty.pdf"),
    message: `Could not open: ${mupdfOpenError(new Uint8Array(0))}`,
  },
  {
    what: "a missing file",
    path: join(dir, "gone.pdf"),
    message: "Could not open: No such file or directory (os error 2)",
  },
];

describe("opening files through the open dialog", () => {
  /** @type {import("../support/e2e/harness.mjs").App} */
  let app;
  before(async () => {
    app = await startApp();
    await app.waitForEngine();
  });
  after(() => app?.stop());

  /** The dialogs asked from now on. */
  async function dialogsFrom(/** @type {number} */ start) {
    return (await app.dialogLog()).slice(start);
  }

  test("Open… asks for one PDF file; cancelling the dialog changes nothing", async () => {
    await app.openFromMenu(); // nothing queued: the dialog is cancelled
    const [asked] = await app.waitFor(async () => (await app.dialogLog()).length === 1 && app.dialogLog());
    assert.equal(asked.dialog, "open");
    assert.ok(!asked.multiple && !asked.directory, JSON.stringify(asked));
    assert.deepEqual(asked.filters, [{ name: "PDF", extensions: ["pdf"] }]);
    // Clicking the empty-state card asks the same.
    await app.click("#emptyCard");
    const [again] = await app.waitFor(async () => (await dialogsFrom(1)).length === 1 && dialogsFrom(1));
    assert.deepEqual(again, asked);
    assert.deepEqual(await app.view(), EMPTY_VIEW);
    assert.equal(await app.title(), "Quiltern");
  });

  for (const { what, path, message } of FAILURES) {
    test(`with no document, ${what} gets "${message}" and the window stays empty`, async () => {
      const seen = (await app.toasts()).length;
      await app.openFromMenu(path);
      await app.waitForToast(message, seen);
      assert.deepEqual(await app.view(), EMPTY_VIEW);
      assert.equal(await app.title(), "Quiltern");
      assert.equal((await app.state())?.path, null);
    });
  }

  test("a chosen PDF opens, whatever the case of its extension", async () => {
    const path = writeTextPdf(dir, "Scan.PDF", { pages: ["one", "two"] });
    await app.answerDialogs(path);
    await app.click("#emptyCard");
    const state = await app.waitForDocument("Scan.PDF");
    assert.equal(state.path, path);
    assert.deepEqual(state.pages, [LETTER, LETTER]);
    await app.waitForTitle("Scan.PDF – Quiltern");
    await app.waitForPageDrawn(0);
    assert.equal((await app.view()).pcount, "/ 2");
  });

  for (const { what, path, message } of FAILURES) {
    test(`with a document open, ${what} gets "${message}" and the document stays, still drawn`, async () => {
      const before = await app.state();
      const seen = (await app.toasts()).length;
      await app.openFromMenu(path);
      await app.waitForToast(message, seen);
      assert.deepEqual(await app.state(), before);
      assert.equal(await app.title(), "Scan.PDF – Quiltern");
      // The engine still holds the document: a zoom step draws it anew.
      const zoom = (await app.view()).zoom;
      await app.click(zoom === "100%" ? "#zin" : "#zout");
      await app.waitFor(async () => (await app.view()).zoom !== zoom, { message: "the zoom to change" });
      await app.waitForPageDrawn(0);
    });
  }

  test("opening another PDF replaces the shown one without asking, at 100% with Fit width off", async () => {
    await app.click("#zfit");
    await app.waitFor(async () => (await app.state())?.fit, { message: "Fit width" });
    const before = await app.state();
    assert.notEqual(before?.scale, 1);
    const asked = (await app.dialogLog()).length;
    const path = writeTextPdf(dir, "other.pdf", { pages: ["a", "b", "c"], size: [A4.w, A4.h] });
    await app.openFromMenu(path);
    const state = await app.waitForDocument("other.pdf");
    assert.deepEqual(state.pages, [A4, A4, A4]);
    assert.deepEqual(state.order, [0, 1, 2]);
    assert.equal(state.scale, 1);
    assert.equal(state.fit, false);
    assert.equal(state.docGen, /** @type {any} */ (before).docGen + 1);
    await app.waitForTitle("other.pdf – Quiltern");
    const view = await app.view();
    assert.equal(view.pcount, "/ 3");
    assert.equal(view.zoom, "100%");
    assert.deepEqual(
      (await dialogsFrom(asked)).map((d) => d.dialog),
      ["open"],
    );
  });

  test("Ctrl+O with unsaved changes asks first: Cancel keeps all; Discard then no file keeps the changes", async () => {
    await app.reversePageOrder();
    const changed = await app.state();
    const asked = (await app.dialogLog()).length;
    const question = {
      dialog: "ask",
      message: "Your changes to other.pdf are not saved. Discard them?",
      title: "Quiltern",
      kind: "warning",
      okLabel: "Discard",
      cancelLabel: "Cancel",
    };

    await app.answerDialogs(false);
    await app.press(Key.CONTROL, "o");
    const first = await app.waitFor(
      async () => (await dialogsFrom(asked)).length === 1 && dialogsFrom(asked),
    );
    assert.deepEqual(first, [question]);

    await app.answerDialogs(true); // the open dialog that follows is cancelled
    await app.press(Key.CONTROL, "o");
    const next = await app.waitFor(
      async () => (await dialogsFrom(asked + 1)).length === 2 && dialogsFrom(asked + 1),
    );
    assert.deepEqual(
      next.map((d) => d.dialog),
      ["ask", "open"],
    );
    assert.deepEqual(await app.state(), changed);
    assert.deepEqual(changed?.order, [2, 1, 0]);
    assert.deepEqual(await app.pageErrors(), []);
  });

  test("the title shows the unsaved mark while there are changes, and loses it when they are undone", async () => {
    // The test before leaves the order changed or not; reversing twice goes
    // through both states either way.
    const mark = (/** @type {number[]} */ order) => (order.some((p, k) => p !== k) ? "• " : "");
    const { name, order } = await app.docState();
    await app.waitForTitle(`${mark(order)}${name} – Quiltern`);
    await app.reversePageOrder();
    const reversed = (await app.docState()).order;
    assert.notEqual(mark(reversed), mark(order));
    await app.waitForTitle(`${mark(reversed)}${name} – Quiltern`);
    assert.equal((await app.view()).name, `${mark(reversed)}${name}`);
    await app.reversePageOrder();
    await app.waitForTitle(`${mark(order)}${name} – Quiltern`);
  });
});
