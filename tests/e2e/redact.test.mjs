// @ts-check
// Redact mode as a user works it: marks dragged over pages (held to the
// page's edges, too small ones ignored), marks from finding text, removing a
// mark, the box colour remembered, the question before saving with marks
// pending, Apply with its question and message, undo (reloading) and redo,
// marks on a page deleted in Pages mode, and a three-page contract found,
// redacted and saved, whose saved file passes a reviewer's check.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { Key, startApp, tempDir, waitFor } from "../support/e2e/harness.mjs";
import { clickTile, enterPages } from "../support/e2e/pages-grid.mjs";
import { readPdf, writeBytes } from "../support/pdf/index.mjs";
import { redactionFaults } from "../support/redaction/check.mjs";
import { CONTRACT_ACCOUNT, CONTRACT_NAME, contractPdf } from "../support/redaction/fixtures.mjs";
import { open } from "../../ui/engine/document.js";
import { find } from "../../ui/engine/redact/find.js";

/** @typedef {[number, number, number, number]} Area */

/**
 * The areas the engine finds for the texts on the original contract, page by page.
 * @param {string[]} texts
 * @returns {{ i: number, rects: Area[] }[]}
 */
function areasOf(texts) {
  open({ data: contractPdf(true) });
  /** @type {Map<number, Area[]>} */
  const byPage = new Map();
  for (const text of texts) {
    for (const { i, rects } of find({ text })) byPage.set(i, [...(byPage.get(i) ?? []), ...rects]);
  }
  return [...byPage].map(([i, rects]) => ({ i, rects }));
}

describe("redact mode", () => {
  const dir = tempDir();
  const storage = join(dir, "storage");
  const original = contractPdf(true);
  const path = writeBytes(dir, "contract.pdf", original);
  /** @type {import("../support/e2e/harness.mjs").App} */
  let app;
  before(async () => {
    app = await startApp({ file: path, storage });
    await app.waitForDocument("contract.pdf");
  });
  after(() => app?.stop());

  /** @returns {Promise<[number, Area[]][]>} the marks, page by page */
  const marks = () => app.run(() => [.../** @type {any} */ (window).quiltern.S.marks]);
  const info = () =>
    app.run(() => /** @type {HTMLElement} */ (document.getElementById("redInfo")).textContent);
  /** @param {number} i */
  const pageText = (i) =>
    app.run(async (/** @type {number} */ i) => {
      const module = "./window/document/session.js";
      const { docCall } = await import(module);
      const lines = await docCall("text", { i });
      return lines.map((/** @type {{ text: string }} */ l) => l.text).join("\n");
    }, i);
  /** The page box at display position k, in window coordinates. */
  const pageRect = (/** @type {number} */ k) =>
    app.run((/** @type {number} */ k) => {
      const r = /** @type {HTMLElement} */ (
        document.querySelectorAll("#pages .page")[k]
      ).getBoundingClientRect();
      return { x: r.left, y: r.top, w: r.width, h: r.height };
    }, k);
  /**
   * A drag with the primary button between two window points.
   * @param {{ x: number, y: number }} from
   * @param {{ x: number, y: number }} to
   */
  const drag = (from, to) =>
    app.driver
      .actions({ async: true })
      .move({ x: Math.round(from.x), y: Math.round(from.y) })
      .press()
      .move({ x: Math.round((from.x + to.x) / 2), y: Math.round((from.y + to.y) / 2), duration: 50 })
      .move({ x: Math.round(to.x), y: Math.round(to.y), duration: 50 })
      .release()
      .perform();
  /** @param {string} text */
  const findText = async (text) => {
    await app.run(() => {
      /** @type {HTMLInputElement} */ (document.getElementById("redFind")).value = "";
    });
    await app.find("#redFind").sendKeys(text, Key.ENTER);
  };
  const zoom = () => app.run(() => /** @type {any} */ (window).quiltern.S.scale * (96 / 72));

  test("marks drawn by dragging end at the page's edges; small boxes and clicks add none; a mark's button removes it", async () => {
    const seen = (await app.toasts()).length;
    await app.click("#redactBtn");
    await app.waitForToast(
      "Drag over what to remove, or find text. Nothing changes until you press Apply.",
      seen,
    );
    assert.equal(await info(), "Drag to mark an area");
    await app.waitForPageDrawn(0);
    const p = await pageRect(0);
    const z = await zoom();
    const size = await app.run(() => /** @type {any} */ (window).quiltern.S.pages[0]);
    // From inside the page to beyond its top-left corner, then beyond its bottom-right one.
    await drag({ x: p.x + 100 * z, y: p.y + 60 * z }, { x: p.x - 40, y: p.y - 10 });
    // The page's bottom brought into view, with room below it.
    await app.run(() => {
      const view = /** @type {HTMLElement} */ (document.getElementById("view"));
      const page = /** @type {HTMLElement} */ (document.querySelector("#pages .page"));
      view.scrollTop += page.getBoundingClientRect().bottom - (view.getBoundingClientRect().bottom - 100);
    });
    const q = await pageRect(0);
    await drag({ x: q.x + q.w - 100 * z, y: q.y + q.h - 300 }, { x: q.x + q.w + 40, y: q.y + q.h + 40 });
    // Too small (2 points or less) and a click.
    await drag({ x: q.x + 300 * z, y: q.y + 300 * z }, { x: q.x + 301.5 * z, y: q.y + 330 * z });
    await app.driver
      .actions({ async: true })
      .move({ x: Math.round(q.x + 200), y: Math.round(q.y + 400) })
      .press()
      .release()
      .perform();
    await waitFor(async () => (await marks()).length === 1 && (await marks())[0][1].length === 2, {
      message: "two marks",
    });
    const [[src, list]] = await marks();
    assert.equal(src, 0);
    assert.deepEqual(list[0].slice(0, 2), [0, 0]);
    assert.ok(Math.abs(list[0][2] - 100) < 1 && Math.abs(list[0][3] - 60) < 1, `${list[0]}`);
    assert.deepEqual(list[1].slice(2), [size.w, size.h]);
    assert.equal(await info(), "2 areas marked");
    assert.equal(
      await app.run(() => /** @type {HTMLButtonElement} */ (document.getElementById("redApply")).disabled),
      false,
    );

    // The remove button shows on hover and takes its click for itself.
    await app.run(() => {
      /** @type {HTMLElement} */ (document.getElementById("view")).scrollTop = 0;
    });
    const mark = app.find("#pages .page .rmark:not(.rband)");
    await app.driver.actions({ async: true }).move({ origin: mark }).perform();
    await app.click("#pages .page .rmark .rx");
    await waitFor(async () => (await marks())[0]?.[1].length === 1, { message: "one mark left" });
    assert.equal(await info(), "1 area marked");
    await app.click("#redClear");
    await waitFor(async () => (await marks()).length === 0, { message: "no marks" });
    assert.equal(await info(), "Drag to mark an area");
    assert.equal(await app.run(() => document.querySelectorAll("#pages .rmark").length), 0);
  });

  test("finding marks every match on every page, once; the colour is stored", async () => {
    let seen = (await app.toasts()).length;
    await findText(CONTRACT_NAME);
    await app.waitForToast("Marked 6 matches on 3 pages. Check them, then press Apply.", seen);
    assert.equal(await info(), "6 areas marked");
    seen = (await app.toasts()).length;
    await findText(CONTRACT_NAME.toUpperCase());
    await app.waitForToast("Marked 6 matches on 3 pages. Check them, then press Apply.", seen);
    assert.equal(await info(), "6 areas marked");
    seen = (await app.toasts()).length;
    await findText("nowhere to be found");
    await app.waitForToast(
      "No “nowhere to be found” found. Scanned pages have no text to search: draw boxes over them instead.",
      seen,
    );
    await findText(CONTRACT_ACCOUNT);
    await waitFor(async () => (await info()) === "9 areas marked", { message: "9 marks" });

    await app.click("#redBlack");
    const colour = await app.run(() => ({
      stored: localStorage.getItem("quiltern.redColor"),
      current: [...document.querySelectorAll("#redactTools .swatch.current")].map((s) => s.id),
      fill: /** @type {HTMLElement} */ (document.querySelector("#pages .rmark")).style.background,
    }));
    assert.equal(colour.stored, "#000000");
    assert.deepEqual(colour.current, ["redBlack"]);
    assert.match(colour.fill, /0, 0, 0|#000000|black/);
  });

  test("saving with marks pending asks first; Cancel writes nothing; the title shows no change", async () => {
    const before = statSync(path).mtimeMs;
    await app.answerDialogs(false);
    await app.press(Key.CONTROL, "s");
    await waitFor(async () => (await app.dialogLog()).at(-1)?.title === "Redact", {
      message: "the question",
    });
    const question = (await app.dialogLog()).at(-1);
    assert.equal(
      question?.message,
      "9 marked areas haven't been redacted yet. Redact them before saving?\n\n(To save without redacting, press Cancel and then Clear.)",
    );
    assert.deepEqual(
      [question?.okLabel, question?.cancelLabel, question?.kind],
      ["Redact and save", "Cancel", "warning"],
    );
    assert.equal(statSync(path).mtimeMs, before);
    assert.equal(await info(), "9 areas marked");
    await app.waitForTitle("contract.pdf – Quiltern");
  });

  test("Apply asks, removes, says where the text still is; undo reloads, redo redacts again", async () => {
    const log = (await app.dialogLog()).length;
    await app.answerDialogs(true);
    const seen = (await app.toasts()).length;
    await app.click("#redApply");
    await app.waitForToast(
      "Redacted 9 areas. Save to make it permanent. The found text also appears outside the pages, in document properties: it was not removed there.",
      seen,
    );
    const asked = (await app.dialogLog())[log];
    assert.equal(
      asked.message,
      "Permanently remove the text, images and drawings under 9 marked areas on 3 pages?\n\nYou can undo this until you save. Once saved, it can't be recovered.",
    );
    assert.deepEqual([asked.title, asked.okLabel, asked.cancelLabel], ["Redact", "Redact", "Cancel"]);
    assert.equal(await info(), "Drag to mark an area");
    await app.waitForTitle("• contract.pdf – Quiltern");
    assert.doesNotMatch(await pageText(1), /Jane|DE44/);
    const entry = await app.run(() => /** @type {any} */ (window).quiltern.S.undo.at(-1));
    assert.deepEqual(entry.edit, [0, 1, 2]);
    assert.deepEqual(entry.redact.color, [0, 0, 0]);

    let now = (await app.toasts()).length;
    await app.press(Key.CONTROL, "z");
    await app.waitForToast("Undone", now);
    assert.match(await pageText(1), new RegExp(CONTRACT_NAME.replace(".", "\\.")));
    assert.equal(await info(), "Drag to mark an area", "undo brings the content back, not the marks");
    now = (await app.toasts()).length;
    await app.press(Key.CONTROL, "y");
    await app.waitForToast("Redone", now);
    assert.doesNotMatch(await pageText(1), /Jane|DE44/);
    assert.deepEqual(await app.pageErrors(), []);
  });

  test("a mark on a page deleted in Pages mode counts and is applied; saving asks, redacts and saves a file that passes the check", async () => {
    await findText("Signed");
    await waitFor(async () => (await info()) === "3 areas marked", { message: "3 marks" });
    await enterPages(app);
    await clickTile(app, 2);
    await app.press(Key.DELETE);
    await waitFor(async () => (await app.state())?.order.length === 2, { message: "page 3 deleted" });
    await app.click("#redactBtn");
    assert.equal(await info(), "3 areas marked");

    const log = (await app.dialogLog()).length;
    await app.answerDialogs(true, true);
    const seen = (await app.toasts()).length;
    await app.press(Key.CONTROL, "s");
    await app.waitForToast("Saved contract.pdf", seen);
    const [saving, applying] = (await app.dialogLog()).slice(log);
    assert.match(saving.message, /^3 marked areas haven't been redacted yet/);
    assert.match(applying.message, /under 3 marked areas on 3 pages\?/);

    const saved = readFileSync(path);
    assert.equal(readPdf(saved).pages.length, 2);
    // The areas of both redactions, on the two pages that were kept.
    const areas = areasOf([CONTRACT_NAME, CONTRACT_ACCOUNT, "Signed"]).filter((p) => p.i < 2);
    const faults = redactionFaults(saved, {
      words: [CONTRACT_NAME, CONTRACT_ACCOUNT, "Signed"],
      areas,
      original,
    });
    // Tidy was on: the title that named her went with the document properties.
    assert.deepEqual(faults, []);
    execFileSync("qpdf", ["--check", path], { stdio: "pipe" });
  });

  test("the box colour is remembered at the next start", async () => {
    await app.stop();
    app = await startApp({ file: path, storage });
    await app.waitForDocument("contract.pdf");
    const colour = await app.run(() => ({
      S: /** @type {any} */ (window).quiltern.S.redColor,
      current: [...document.querySelectorAll("#redactTools .swatch.current")].map((s) => s.id),
    }));
    assert.deepEqual(colour, { S: "#000000", current: ["redBlack"] });
  });
});
