// @ts-check
// When part of the program dies under the document: the engine's worker ended
// (as a crash or a trap inside MuPDF ends it) and the web view's process
// killed. Nothing waits forever, the user hears what happened and what was
// lost, the file on disk stays as it was, and the document opens again as last
// saved. Also: one page that fails to show stays blank while the others render.

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import { Key, startApp, tempDir, waitFor } from "../support/e2e/harness.mjs";
import { childrenOf } from "../support/e2e/procs.mjs";
import { writeTextPdf } from "../support/pdf/index.mjs";

const STOPPED = "Quiltern's document engine stopped: ";

/**
 * Every live process below `pid`.
 * @param {number} pid
 * @returns {{ pid: number, comm: string }[]}
 */
function descendants(pid) {
  const found = [];
  for (const child of childrenOf(pid)) found.push(child, ...descendants(child.pid));
  return found;
}

/** @param {import("../support/e2e/harness.mjs").App} app */
const drawnPages = (app) =>
  app.run(() =>
    [...document.querySelectorAll("#pages .page")]
      .filter((box) => box.querySelector("canvas"))
      .map((box) => Number(/** @type {HTMLElement} */ (box).dataset.i)),
  );

describe("the engine's worker dies", () => {
  const dir = tempDir();
  const path = writeTextPdf(dir, "four.pdf", { pages: ["1", "2", "3", "4"], size: [300, 200] });
  const onDisk = readFileSync(path);
  /** @type {import("../support/e2e/harness.mjs").App} */
  let app;
  before(async () => {
    app = await startApp({ file: path });
    await app.waitForDocument("four.pdf");
  });
  after(() => app?.stop());

  test("a page that fails to show stays blank and the pages after it still render", async () => {
    await waitFor(async () => (await drawnPages(app)).length === 4, { message: "all four pages drawn" });
    // The next canvas fill fails once, as a canvas too large for the memory left would.
    await app.run(() => {
      const fill = CanvasRenderingContext2D.prototype.putImageData;
      CanvasRenderingContext2D.prototype.putImageData = function () {
        CanvasRenderingContext2D.prototype.putImageData = fill;
        throw new Error("out of canvas memory");
      };
    });
    await app.click("#zin");
    await waitFor(
      async () => {
        const scale = await app.run(() => /** @type {any} */ (window).quiltern.S.scale);
        if (scale === 1) return false;
        const drawn = await app.run(
          () =>
            [...document.querySelectorAll("#pages .page canvas")].filter(
              (c) => /** @type {HTMLCanvasElement} */ (c).width > 400,
            ).length,
        );
        return drawn === 3;
      },
      { message: "three pages drawn at the new zoom" },
    );
    const errors = await app.pageErrors();
    assert.equal(errors.length, 1, JSON.stringify(errors));
    assert.match(errors[0], /showing page \d: .*out of canvas memory/);
    await app.click("#zout");
    await waitFor(async () => (await drawnPages(app)).length === 4, {
      message: "all four pages drawn again",
    });
  });

  test("with unsaved changes: the user is told they are lost and the document opens again as last saved", async () => {
    const errorsBefore = (await app.pageErrors()).length;
    await app.reversePageOrder();
    await app.waitForTitle("• four.pdf – Quiltern");
    const asked = (await app.dialogLog()).length;
    await app.answerDialogs(true);
    await app.run(() => /** @type {any} */ (window).quiltern.killEngineWorker());
    await app.waitForToast("four.pdf was opened again as last saved");
    const question = (await app.dialogLog()).slice(asked);
    assert.equal(question.length, 1);
    assert.equal(question[0].dialog, "ask");
    assert.equal(
      question[0].message,
      `${STOPPED}its worker ended unexpectedly\n\nYour unsaved changes to four.pdf are lost. Open four.pdf again as last saved?`,
    );
    const s = await app.docState();
    assert.deepEqual(
      { order: s.order, undo: s.undo, redo: s.redo },
      { order: [0, 1, 2, 3], undo: 0, redo: 0 },
    );
    await app.waitForTitle("four.pdf – Quiltern");
    assert.deepEqual(readFileSync(path), onDisk, "the file on disk is untouched");

    // The fresh engine serves the document: printing asks it for the document's bytes.
    await app.answerDialogs({ print: "cancel" });
    await app.press(Key.CONTROL, "p");
    await waitFor(async () => (await app.dialogLog()).some((d) => d.dialog === "print"), {
      message: "the print dialog",
    });
    assert.deepEqual(
      (await app.pageErrors()).slice(errorsBefore),
      [],
      "a request lost with the engine is not an error",
    );
  });

  test("with no changes, declining to open it again leaves the window empty", async () => {
    const asked = (await app.dialogLog()).length;
    await app.answerDialogs(false);
    await app.run(() => /** @type {any} */ (window).quiltern.killEngineWorker());
    await waitFor(async () => (await app.dialogLog()).length > asked, { message: "the question" });
    const [question] = (await app.dialogLog()).slice(asked);
    assert.equal(
      question.message,
      `${STOPPED}its worker ended unexpectedly\n\nOpen four.pdf again as last saved?`,
    );
    await waitFor(async () => (await app.view()).emptyCard, { message: "the empty window" });
    await app.waitForTitle("Quiltern");
    // A file opens on the fresh engine.
    await app.openFromMenu(path);
    await app.waitForDocument("four.pdf");
    assert.deepEqual(readFileSync(path), onDisk);
  });
});

describe("the web view's process dies", () => {
  const dir = tempDir();
  const path = writeTextPdf(dir, "two.pdf", { pages: ["1", "2"] });
  const onDisk = readFileSync(path);
  /** @type {import("../support/e2e/harness.mjs").App} */
  let app;
  before(async () => {
    app = await startApp({ file: path });
    await app.waitForDocument("two.pdf");
  });
  after(() => app?.stop());

  test("the page loads again and opens the file again as last saved; the file on disk is untouched", async () => {
    await app.reversePageOrder();
    await app.waitForTitle("• two.pdf – Quiltern");
    const web = descendants(app.pid).filter((p) => p.comm.startsWith("WebKitWebProces"));
    assert.equal(web.length, 1, JSON.stringify(descendants(app.pid)));
    process.kill(web[0].pid, "SIGKILL");
    // WebDriver's session ends with the page: the window itself shows the outcome.
    await app.waitForTitle("two.pdf – Quiltern");
    assert.match(await app.log(), /the window's web process ended unexpectedly; loading the page again/);
    assert.deepEqual(readFileSync(path), onDisk, "the file on disk is untouched");
  });
});
