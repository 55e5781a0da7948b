// @ts-check
// Start-up: the empty window with the engine ready, and a file named on the
// command line, opened or refused.

import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, test } from "node:test";
import { EMPTY_VIEW, startApp, tempDir } from "../support/e2e/harness.mjs";
import { mupdfOpenError, textPdfBytes, writeTextPdf } from "../support/pdf/index.mjs";

test("the program starts with the empty window and the engine becomes ready", async (t) => {
  const app = await startApp();
  t.after(() => app.stop());
  await app.waitForEngine();
  assert.deepEqual(await app.view(), EMPTY_VIEW);
  assert.equal(await app.title(), "Quiltern");
  assert.equal(await app.driver.getTitle(), "Quiltern");
  assert.equal((await app.state())?.path, null);
  assert.deepEqual(await app.toasts(), []);
  assert.deepEqual(await app.dialogLog(), []);
  assert.deepEqual(await app.pageErrors(), []);
});

describe("a PDF named on the command line opens", () => {
  const dir = tempDir();
  mkdirSync(join(dir, "sub"));
  const cases = [
    { what: "a full path", file: "report.pdf", arg: join(dir, "report.pdf") },
    {
      what: "a relative path through ..",
      file: "Bericht März 2024.pdf",
      arg: "sub/../Bericht März 2024.pdf",
      cwd: dir,
    },
    { what: "an upper-case extension", file: "SCAN.PDF", arg: join(dir, "SCAN.PDF") },
  ];
  for (const { what, file, arg, cwd } of cases) {
    test(what, async (t) => {
      const path = writeTextPdf(dir, file, { pages: ["One", "Two", "Three"] });
      const app = await startApp({ file: arg, cwd });
      t.after(() => app.stop());
      const state = await app.waitForDocument(file);
      assert.equal(state.path, path);
      assert.deepEqual(state.order, [0, 1, 2]);
      assert.deepEqual(state.pages, [
        { w: 612, h: 792 },
        { w: 612, h: 792 },
        { w: 612, h: 792 },
      ]);
      await app.waitForTitle(`${file} – Quiltern`);
      const view = await app.view();
      assert.equal(view.name, file);
      assert.equal(view.nameTip, path);
      assert.equal(view.pcount, "/ 3");
      assert.equal(view.pnum, "1");
      assert.equal(view.zoom, "100%");
      assert.equal(view.emptyCard, false);
      assert.equal(view.pageBoxes, 3);
      for (const id of ["pnum", "zout", "zin", "zoomv", "zfit"]) assert.ok(view.enabled.includes(id), id);
      await app.waitForPageDrawn(0);
      assert.deepEqual(await app.toasts(), []);
      assert.deepEqual(await app.dialogLog(), []);
      assert.deepEqual(await app.pageErrors(), []);
    });
  }
});

describe("a file named on the command line that can't be opened leaves the empty window", () => {
  const dir = tempDir();
  const notPdf = new TextEncoder().encode("Just some notes, not a PDF.\n");
  writeFileSync(join(dir, "notes.txt"), textPdfBytes());
  writeFileSync(join(dir, "notes.pdf"), notPdf);
  const cases = [
    { what: "a name not ending in .pdf", arg: join(dir, "notes.txt"), message: "That is not a PDF" },
    {
      what: "a .pdf file that is not a PDF",
      arg: join(dir, "notes.pdf"),
      message: `Could not open: ${mupdfOpenError(notPdf)}`,
    },
    {
      what: "a missing file",
      arg: join(dir, "missing.pdf"),
      message: "Could not open: No such file or directory (os error 2)",
    },
  ];
  for (const { what, arg, message } of cases) {
    test(what, async (t) => {
      const app = await startApp({ file: arg });
      t.after(() => app.stop());
      await app.waitForEngine();
      await app.waitForToast(message);
      assert.deepEqual(await app.view(), EMPTY_VIEW);
      assert.equal(await app.title(), "Quiltern");
      assert.equal((await app.state())?.path, null);
      assert.deepEqual(await app.dialogLog(), []);
    });
  }
});
