// @ts-check
// A whole rearranging session as a user works it: a 20-page report with
// bookmarks and properties; two pages deleted, three moved, one rotated,
// another PDF inserted, every step undone and redone, then saved with Tidy.
// The saved file is read back with other programs (pdftotext, qpdf, mutool).

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { Key, startApp, tempDir, waitFor } from "../support/e2e/harness.mjs";
import {
  clickTile,
  dragTile,
  enterPages,
  gapBefore,
  pagesState,
  waitForOrder,
} from "../support/e2e/pages-grid.mjs";
import { readOutline, readPdf, writeTextPdf } from "../support/pdf/index.mjs";

const run = promisify(execFile);
const N = 20;
const range = (/** @type {number} */ a, /** @type {number} */ b) =>
  Array.from({ length: b - a }, (_, k) => a + k);

describe("a rearranging session", () => {
  const dir = tempDir();
  const path = writeTextPdf(dir, "report.pdf", {
    pages: range(1, N + 1).map((n) => `Page ${n}`),
    info: { Title: "Report", Author: "Ana Lyst" },
    outline: range(0, N).map((i) => ({ title: `Chapter ${i + 1}`, page: i })),
  });
  const extra = writeTextPdf(dir, "extra.pdf", { pages: ["Extra 1", "Extra 2"], size: [400, 300] });
  /** @type {import("../support/e2e/harness.mjs").App} */
  let app;
  before(async () => {
    app = await startApp({ file: path });
    await app.waitForDocument("report.pdf");
    await enterPages(app);
  });
  after(() => app?.stop());

  /** Every state the steps lead to, oldest first, to walk back and forth. */
  /** @type {{ order: number[], pages: { w: number, h: number }[] }[]} */
  const states = [];
  const snapshot = async () => {
    const s = await app.docState();
    return { order: s.order, pages: s.pages };
  };
  const step = async () => states.push(await snapshot());

  test("delete two pages, move three, rotate one, insert a file", async () => {
    await step();
    // Pages 3 and 4: click, Ctrl+click, Delete.
    await clickTile(app, 2);
    await clickTile(app, 3, [Key.CONTROL]);
    await app.press(Key.DELETE);
    const afterDelete = [0, 1, ...range(4, N)];
    await waitForOrder(app, afterDelete);
    await step();

    // The first three shown pages, by click and Shift+click, dragged before page 11.
    await clickTile(app, 0);
    await clickTile(app, 2, [Key.SHIFT]);
    const target = afterDelete.indexOf(10);
    await dragTile(app, 0, await gapBefore(app, target));
    const rest = afterDelete.filter((src) => ![0, 1, 4].includes(src));
    const afterMove = [...rest.slice(0, rest.indexOf(10)), 0, 1, 4, ...rest.slice(rest.indexOf(10))];
    await waitForOrder(app, afterMove);
    await step();

    // Page 12 turned right.
    await clickTile(app, afterMove.indexOf(11));
    await app.click("#rotRBtn");
    await waitFor(async () => (await app.docState()).pages[11].w === 792, { message: "page 12 turned" });
    await step();

    // extra.pdf after page 12, through the Insert button and the open dialog.
    await app.answerDialogs([extra]);
    await app.click("#insertBtn");
    const at = afterMove.indexOf(11) + 1;
    await waitForOrder(app, [...afterMove.slice(0, at), N, N + 1, ...afterMove.slice(at)]);
    await step();
    assert.equal((await pagesState(app)).undo, 4);
    await app.waitForTitle("• report.pdf – Quiltern");
  });

  test("each step undone, then each redone", async () => {
    for (let k = states.length - 2; k >= 0; k--) {
      const seen = (await app.toasts()).length;
      await app.press(Key.CONTROL, "z");
      await app.waitForToast("Undone", seen);
      await waitFor(async () => JSON.stringify(await snapshot()) === JSON.stringify(states[k]), {
        message: `state ${k}`,
      });
    }
    await app.waitForTitle("report.pdf – Quiltern");
    for (let k = 1; k < states.length; k++) {
      const seen = (await app.toasts()).length;
      await app.press(Key.CONTROL, "y");
      await app.waitForToast("Redone", seen);
      await waitFor(async () => JSON.stringify(await snapshot()) === JSON.stringify(states[k]), {
        message: `state ${k}`,
      });
    }
    await app.waitForTitle("• report.pdf – Quiltern");
  });

  test("saved with Tidy: other programs read the new order, the turned page, retargeted bookmarks and no metadata", async () => {
    const final = states.at(-1);
    assert.ok(final);
    const seen = (await app.toasts()).length;
    await app.press(Key.CONTROL, "s");
    await app.waitForToast("Saved report.pdf", seen);
    const labels = final.order.map((src) => (src < N ? `Page ${src + 1}` : `Extra ${src - N + 1}`));

    const { stdout: text } = await run("pdftotext", ["-layout", path, "-"]);
    assert.deepEqual(
      text
        .split("\f")
        .map((t) => t.trim())
        .filter(Boolean),
      labels,
    );
    const { stdout: check } = await run("qpdf", ["--check", path]);
    assert.match(check, /No syntax or stream encoding errors found/);
    const { stdout: trailer } = await run("mutool", ["show", path, "trailer"]);
    assert.doesNotMatch(trailer, /\/Info|\/ID/);

    const saved = readPdf(new Uint8Array(readFileSync(path)));
    assert.deepEqual(saved.info, {});
    const turned = saved.pages[labels.indexOf("Page 12")];
    assert.deepEqual([turned.w, turned.h], [792, 612]);
    // Bookmarks of the deleted pages 3 and 4 open what was page 5, wherever it went.
    const outline = readOutline(new Uint8Array(readFileSync(path)));
    const pageOf = (/** @type {string} */ title) => outline.find((b) => b.title === title)?.page;
    assert.equal(outline.length, N);
    assert.equal(pageOf("Chapter 3"), labels.indexOf("Page 5"));
    assert.equal(pageOf("Chapter 4"), labels.indexOf("Page 5"));
    assert.equal(pageOf("Chapter 12"), labels.indexOf("Page 12"));

    // Saving reloads: the history is gone and the grid numbers the pages in the saved order.
    const s = await pagesState(app);
    assert.deepEqual([s.undo, s.redo], [0, 0]);
    assert.deepEqual(s.order, range(0, labels.length));
    await app.waitForTitle("report.pdf – Quiltern");
    assert.deepEqual(await app.pageErrors(), []);
  });
});
