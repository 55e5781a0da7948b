// @ts-check
// Saving: Save and Save As through the host's safe write, the Tidy setting
// and its list of document properties, the reload after saving, a write that
// fails, and printing the document as it now stands.

import assert from "node:assert/strict";
import { existsSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { Key, startApp, tempDir, waitFor } from "../support/e2e/harness.mjs";
import { readPdf, textPdfBytes, writeTextPdf } from "../support/pdf/index.mjs";

const INFO = { Title: "Quarterly report", Author: "Ana Lyst", CreationDate: "D:20240905202900-04'00'" };
const FILE_PRINTER = "Print to File";

/**
 * Waits until the print-to-file printer has written all `pages` pages.
 * @param {string} output
 * @param {number} pages
 */
function printed(output, pages) {
  return waitFor(
    () => {
      try {
        return readPdf(readFileSync(output)).pages.length === pages;
      } catch {
        return false; // not written yet, or not whole yet
      }
    },
    { message: "the printed file" },
  );
}

describe("saving", () => {
  const dir = tempDir();
  const path = writeTextPdf(dir, "five.pdf", { pages: ["one", "two", "three", "four", "five"], info: INFO });
  /** @type {import("../support/e2e/harness.mjs").App} */
  let app;
  before(async () => {
    app = await startApp({ file: path });
    await app.waitForDocument("five.pdf");
  });
  after(() => app?.stop());

  /** @param {number[]} order */
  const move = (order) =>
    app.run((/** @type {number[]} */ o) => /** @type {any} */ (window).quiltern.commit(o), order);
  const metaList = () =>
    app.run(() =>
      [...document.querySelectorAll("#meta li")].map((li) =>
        /** @type {HTMLElement} */ (li).innerText.replace(/\s+/g, " ").trim(),
      ),
    );
  /** @param {boolean} on */
  const setTidy = async (on) => {
    await app.click("#tidyBtn");
    const box = app.find("#tidyOn");
    if ((await box.isSelected()) !== on) await box.click();
    await app.click("#view");
    assert.equal(
      await app.run(() => /** @type {HTMLElement} */ (document.getElementById("pop")).hidden),
      true,
    );
  };

  test("the Tidy pop-up lists the file's properties, dates in local time", async () => {
    await app.click("#tidyBtn");
    assert.equal(
      await app.run(() => /** @type {HTMLElement} */ (document.getElementById("pop")).hidden),
      false,
    );
    const created = await app.run(() => new Date(Date.UTC(2024, 8, 6, 0, 29, 0)).toLocaleString());
    assert.deepEqual(await metaList(), [
      "Found in this file",
      "Title Quarterly report",
      "Author Ana Lyst",
      `Created ${created}`,
    ]);
    // Escape closes it; opening the File menu does too.
    await app.press(Key.ESCAPE);
    assert.equal(
      await app.run(() => /** @type {HTMLElement} */ (document.getElementById("pop")).hidden),
      true,
    );
  });

  test("property values: PDF dates read as dates, anything else as stored", async () => {
    const shown = await app.run(async () => {
      // Imported in the page, from the program's own files.
      const page = "./window/saving/tidy.js";
      const { fmtVal } = await import(page);
      const local = (/** @type {number[]} */ [y, mo, d, h, mi, s]) =>
        new Date(Date.UTC(y, mo - 1, d, h, mi, s)).toLocaleString();
      return [
        [fmtVal("D:2024"), local([2024, 1, 1, 0, 0, 0])],
        [fmtVal("D:20240905202900Z"), local([2024, 9, 5, 20, 29, 0])],
        [fmtVal("D:20240905202900+05'30'"), local([2024, 9, 5, 14, 59, 0])],
        [fmtVal("D:202402301200"), "D:202402301200"],
        [fmtVal("D:20241301"), "D:20241301"],
        [fmtVal("yesterday"), "yesterday"],
      ];
    });
    for (const [got, want] of shown) assert.equal(got, want);
  });

  test("Ctrl+S with Tidy off and nothing changed writes nothing", async () => {
    await setTidy(false);
    assert.equal(await app.run(() => localStorage.getItem("quiltern.tidy")), "0");
    const before = statSync(path).mtimeMs;
    const seen = (await app.toasts()).length;
    await app.press(Key.CONTROL, "s");
    await app.waitForToast("No changes to save", seen);
    assert.equal(statSync(path).mtimeMs, before);
  });

  test("Ctrl+S with Tidy on rewrites the file tidied and reloads it", async () => {
    await setTidy(true);
    const seen = (await app.toasts()).length;
    await app.press(Key.CONTROL, "s");
    await app.waitForToast("Saved five.pdf", seen);
    const saved = readPdf(readFileSync(path));
    assert.deepEqual(saved.info, {});
    assert.deepEqual(
      saved.pages.map((p) => p.text),
      ["one", "two", "three", "four", "five"],
    );
    assert.deepEqual(await metaList(), ["This file has no document properties or XMP data."]);
    await app.waitForTitle("five.pdf – Quiltern");
  });

  test("Save As to a name without .pdf: pages in the new order, the new name, no history, later saves go there", async () => {
    await move([4, 0, 1, 2, 3]);
    await app.run(() => /** @type {HTMLElement} */ (document.getElementById("view")).scrollTo(0, 1e6));
    await app.waitForTitle("• five.pdf – Quiltern");
    const target = join(dir, "moved");
    await app.answerDialogs(target);
    const seen = (await app.toasts()).length;
    await app.click("#saveBtn");
    await app.waitForToast("Saved moved.pdf", seen);
    const saved = readPdf(readFileSync(`${target}.pdf`));
    assert.deepEqual(
      saved.pages.map((p) => p.text),
      ["five", "one", "two", "three", "four"],
    );
    assert.equal(readPdf(readFileSync(path)).pages[0].text, "one", "the old file is left as it was");
    await app.waitForTitle("moved.pdf – Quiltern");
    const state = await app.docState();
    assert.equal(state.path, `${target}.pdf`);
    assert.deepEqual(state.order, [0, 1, 2, 3, 4]);
    assert.deepEqual([state.undo, state.redo], [0, 0]);
    const dialogs = await app.dialogLog();
    assert.equal(dialogs.at(-1)?.defaultPath, path);
    // The view stays where it was: at the last page.
    assert.equal((await app.view()).pnum, "5");

    await app.press(Key.CONTROL, "z");
    await move([1, 0, 2, 3, 4]);
    const again = (await app.toasts()).length;
    await app.press(Key.CONTROL, "s");
    await app.waitForToast("Saved moved.pdf", again);
    assert.deepEqual(
      readPdf(readFileSync(`${target}.pdf`)).pages.map((p) => p.text),
      ["one", "five", "two", "three", "four"],
    );
  });

  test("a feature's check before saving runs after the editor closes; false writes nothing, true saves", async () => {
    // A stand-in feature whose check answers what the test says, counting its runs.
    await app.run(async () => {
      const page = "./window/features.js";
      const { registerFeature } = await import(page);
      const w = /** @type {any} */ (window);
      w.__allow = false;
      w.__checked = 0;
      registerFeature({
        name: "stand-in",
        beforeSave: async () => {
          w.__checked++;
          return w.__allow;
        },
      });
    });
    const target = join(dir, "checked.pdf");
    const asked = (await app.dialogLog()).length;
    await app.answerDialogs(target);
    await app.press(Key.CONTROL, Key.SHIFT, "s");
    await waitFor(async () => (await app.run(() => /** @type {any} */ (window).__checked)) === 1, {
      message: "the check",
    });
    assert.equal(existsSync(target), false, "a stopped save asks for no name and writes nothing");
    assert.equal((await app.dialogLog()).length, asked, "the check comes before the save dialog");

    await app.run(() => {
      /** @type {any} */ (window).__allow = true;
    });
    const seen = (await app.toasts()).length;
    await app.click("#saveBtn");
    await app.waitForToast("Saved checked.pdf", seen);
    assert.equal(await app.run(() => /** @type {any} */ (window).__checked), 2);
    assert.equal(readPdf(readFileSync(target)).pages.length, 5);
  });

  test("a write that fails keeps the old path, history and unsaved mark", async () => {
    await move([4, 3, 2, 1, 0]);
    const before = await app.docState();
    await app.answerDialogs(join(dir, "no-such-folder", "x.pdf"));
    const seen = (await app.toasts()).length;
    await app.press(Key.CONTROL, Key.SHIFT, "s");
    await waitFor(
      async () => (await app.toasts()).slice(seen).find((t) => t.startsWith("Could not save: ")),
      {
        message: "the failure message",
      },
    );
    const after = await app.docState();
    assert.equal(after.path, before.path);
    assert.deepEqual(after.order, before.order);
    assert.equal(after.undo, before.undo);
    await app.waitForTitle(`• ${before.name} – Quiltern`);
  });

  test("printing sends the document as it now stands; two quick Ctrl+P open one dialog", async () => {
    const output = join(dir, "printed.pdf");
    await app.answerDialogs({ print: { printer: FILE_PRINTER, output } });
    const asked = (await app.dialogLog()).length;
    // Two presses before the first print has got anywhere.
    await app.run(() => {
      for (let k = 0; k < 2; k++)
        window.dispatchEvent(new KeyboardEvent("keydown", { key: "p", ctrlKey: true, bubbles: true }));
    });
    await printed(output, 5);
    assert.deepEqual(
      readPdf(readFileSync(output)).pages.map((p) => p.text),
      ["four", "three", "two", "five", "one"],
    );
    await waitFor(
      async () => !(await app.run(() => document.getElementById("toast")?.classList.contains("show"))),
      { message: "the toast to go" },
    );
    assert.deepEqual(
      (await app.dialogLog()).slice(asked).map((d) => d.dialog),
      ["print"],
    );
  });
});

describe("saving and printing a password-protected file", () => {
  const dir = tempDir();
  const path = join(dir, "locked.pdf");
  writeFileSync(path, textPdfBytes({ pages: ["secret one", "secret two"], password: "pw" }));
  /** @type {import("../support/e2e/harness.mjs").App} */
  let app;
  before(async () => {
    app = await startApp({ file: path });
    await app.waitForPrompt(1);
    await app.answerPrompt("pw");
    await app.waitForDocument("locked.pdf");
  });
  after(() => app?.stop());

  test("printing right after the load sends the document as opened, without its password", async () => {
    const output = join(dir, "printed-at-once.pdf");
    await app.answerDialogs({ print: { printer: FILE_PRINTER, output } });
    const seen = (await app.toasts()).length;
    await app.press(Key.CONTROL, "p");
    await printed(output, 2);
    const copy = readPdf(readFileSync(output));
    assert.equal(copy.locked, false);
    assert.deepEqual(
      copy.pages.map((p) => p.text),
      ["secret one", "secret two"],
    );
    assert.deepEqual((await app.toasts()).slice(seen, seen + 1), ["Opening the print dialog…"]);
  });

  test("the saved file keeps its password and reloads without asking; the printed one has none", async () => {
    await app.run(() => /** @type {any} */ (window).quiltern.commit([1, 0]));
    const seen = (await app.toasts()).length;
    await app.press(Key.CONTROL, "s");
    await app.waitForToast("Saved locked.pdf", seen);
    const saved = readPdf(readFileSync(path), "pw");
    assert.equal(saved.locked, true);
    assert.deepEqual(
      saved.pages.map((p) => p.text),
      ["secret two", "secret one"],
    );
    assert.equal((await app.prompts()).length, 1, "no second password prompt");

    const output = join(dir, "printed.pdf");
    await app.answerDialogs({ print: { printer: FILE_PRINTER, output } });
    await app.click("#fileBtn");
    await app.click("#miPrint");
    await printed(output, 2);
    assert.equal(readPdf(readFileSync(output)).locked, false);
    assert.deepEqual(await app.pageErrors(), []);
  });
});
