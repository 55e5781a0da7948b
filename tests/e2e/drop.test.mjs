// @ts-check
// Files dropped on the window, on one program for the whole file: the tests
// run in order, each starting from what the one before left.

import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { EMPTY_VIEW, startApp, tempDir } from "../support/e2e/harness.mjs";
import { textPdfBytes, writeTextPdf } from "../support/pdf/index.mjs";

const dir = tempDir();
const notes = join(dir, "notes.txt");
writeFileSync(notes, "notes");
// Real PDF bytes under names that are not .pdf: the name decides, not the content.
const photo = join(dir, "photo.png");
writeFileSync(photo, textPdfBytes());
const disguised = join(dir, "report.pdf.txt");
writeFileSync(disguised, textPdfBytes());
const first = writeTextPdf(dir, "First.PDF", { pages: ["1", "2"] });
const second = writeTextPdf(dir, "second.pdf", { pages: ["1", "2", "3"] });
const third = writeTextPdf(dir, "third.pdf", { pages: ["only"] });

describe("dropping files on the window", () => {
  /** @type {import("../support/e2e/harness.mjs").App} */
  let app;
  before(async () => {
    app = await startApp();
    await app.waitForEngine();
  });
  after(() => app?.stop());

  test("dragging files over the window shows the drop panel until they leave", async () => {
    await app.drag("enter", { paths: [first], x: 300, y: 300 });
    await app.waitFor(async () => (await app.view()).dragging, { message: "the drop panel" });
    const panel = () => app.run(() => getComputedStyle(document.body, "::after").content);
    assert.equal(await panel(), '"Drop PDF to open"');
    await app.drag("over", { x: 310, y: 320 });
    await app.drag("leave");
    await app.waitFor(async () => !(await app.view()).dragging, { message: "the drop panel to go" });
    assert.notEqual(await panel(), '"Drop PDF to open"');
    assert.deepEqual(await app.view(), EMPTY_VIEW);
  });

  test("dropping only files that are not PDFs does nothing and shows nothing", async () => {
    await app.dropFiles([notes, photo, disguised], { x: 300, y: 300 });
    await app.dropFiles([notes]); // without a position
    assert.deepEqual(await app.view(), EMPTY_VIEW);
    assert.equal((await app.state())?.path, null);
    assert.deepEqual(await app.toasts(), []);
    assert.deepEqual(await app.dialogLog(), []);
    assert.equal(await app.title(), "Quiltern");
  });

  test("dropping PDFs among other files opens the first PDF", async () => {
    await app.dropFiles([notes, first, second], { x: 400, y: 300 });
    const state = await app.waitForDocument("First.PDF");
    assert.equal(state.path, first);
    await app.waitForTitle("First.PDF – Quiltern");
    await app.waitForPageDrawn(0);
    assert.deepEqual(await app.dialogLog(), []);
  });

  test("dropping a PDF on a document without changes opens it without asking", async () => {
    await app.dropFiles([second]);
    const state = await app.waitForDocument("second.pdf");
    assert.equal(state.pages.length, 3);
    assert.equal(state.docGen, 2, "the earlier drop opened its first PDF only");
    await app.waitForTitle("second.pdf – Quiltern");
    assert.deepEqual(await app.dialogLog(), []);
  });

  test("dropping a PDF on a document with changes asks first: Cancel keeps it, Discard opens the drop", async () => {
    await app.reversePageOrder();
    const changed = await app.state();
    await app.answerDialogs(false);
    await app.dropFiles([third]);
    const asked = await app.waitFor(async () => {
      const log = await app.dialogLog();
      return log.length === 1 && log;
    });
    assert.deepEqual(asked, [
      {
        dialog: "ask",
        message: "Your changes to second.pdf are not saved. Discard them?",
        title: "Quiltern",
        kind: "warning",
        okLabel: "Discard",
        cancelLabel: "Cancel",
      },
    ]);
    assert.deepEqual(await app.state(), changed);
    assert.equal(await app.title(), "• second.pdf – Quiltern");

    await app.answerDialogs(true);
    await app.dropFiles([third]);
    const state = await app.waitForDocument("third.pdf");
    assert.deepEqual(state.order, [0]);
    await app.waitForTitle("third.pdf – Quiltern");
    assert.deepEqual(
      (await app.dialogLog()).map((d) => d.dialog),
      ["ask", "ask"],
    );
    assert.deepEqual(await app.pageErrors(), []);
  });
});
