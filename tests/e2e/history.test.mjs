// @ts-check
// The one history: Ctrl+Z and Ctrl+Y over page-order changes, the unsaved
// mark following it, the redo chain ended by a new change, keys left to a
// focused field, and baked steps that stay.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { Key, startApp, tempDir, waitFor } from "../support/e2e/harness.mjs";
import { writeTextPdf } from "../support/pdf/index.mjs";

const BAKED = "Changes made before an undone redaction can't be undone (they will be saved)";

describe("the history", () => {
  const dir = tempDir();
  const path = writeTextPdf(dir, "five.pdf", { pages: ["1", "2", "3", "4", "5"] });
  /** @type {import("../support/e2e/harness.mjs").App} */
  let app;
  before(async () => {
    app = await startApp({ file: path });
    await app.waitForDocument("five.pdf");
  });
  after(() => app?.stop());

  const order = async () => (await app.docState()).order;
  const lists = async () => {
    const s = await app.docState();
    return { undo: s.undo, redo: s.redo };
  };
  /** A page-order change, as Pages mode makes one. @param {number[]} next */
  const move = (next) =>
    app.run((/** @type {number[]} */ o) => /** @type {any} */ (window).quiltern.commit(o), next);
  /** @param {number[]} expected */
  const waitForOrder = (expected) =>
    waitFor(async () => JSON.stringify(await order()) === JSON.stringify(expected), {
      message: `order ${JSON.stringify(expected)}`,
    });

  test("Ctrl+Z and Ctrl+Y with an empty history do nothing and show nothing", async () => {
    const before = (await app.toasts()).length;
    await app.press(Key.CONTROL, "z");
    await app.press(Key.CONTROL, "y");
    // A later change and its toast show that both keys were handled by then.
    await move([1, 0, 2, 3, 4]);
    await app.press(Key.CONTROL, "z");
    await app.waitForToast("Undone", before);
    assert.deepEqual((await app.toasts()).slice(before), ["Undone"]);
    await app.press(Key.CONTROL, "y");
    await app.waitForToast("Redone", before);
    await app.press(Key.CONTROL, "z");
    await waitForOrder([0, 1, 2, 3, 4]);
    await app.run(() => {
      const S = /** @type {any} */ (window).quiltern.S;
      S.undo.length = 0;
      S.redo.length = 0;
    });
  });

  test("moves are undone and redone in order, and the unsaved mark follows", async () => {
    await move([1, 0, 2, 3, 4]);
    await move([1, 0, 2, 4, 3]);
    await app.waitForTitle("• five.pdf – Quiltern");
    assert.equal((await app.view()).pcount, "/ 5");

    let seen = (await app.toasts()).length;
    await app.press(Key.CONTROL, "z");
    seen = await app.waitForToast("Undone", seen);
    await waitForOrder([1, 0, 2, 3, 4]);
    await app.press(Key.CONTROL, "z");
    seen = await app.waitForToast("Undone", seen);
    await waitForOrder([0, 1, 2, 3, 4]);
    await app.waitForTitle("five.pdf – Quiltern");
    assert.deepEqual(await lists(), { undo: 0, redo: 2 });

    await app.press(Key.CONTROL, "y");
    seen = await app.waitForToast("Redone", seen);
    await waitForOrder([1, 0, 2, 3, 4]);
    await app.waitForTitle("• five.pdf – Quiltern");
    // Ctrl+Shift+Z redoes too.
    await app.press(Key.CONTROL, Key.SHIFT, "z");
    seen = await app.waitForToast("Redone", seen);
    await waitForOrder([1, 0, 2, 4, 3]);
    assert.deepEqual(await lists(), { undo: 2, redo: 0 });
  });

  test("a new change after an undo ends the redo chain", async () => {
    let seen = (await app.toasts()).length;
    await app.press(Key.CONTROL, "z");
    seen = await app.waitForToast("Undone", seen);
    assert.deepEqual(await lists(), { undo: 1, redo: 1 });
    await move([4, 3, 2, 1, 0]);
    assert.deepEqual(await lists(), { undo: 2, redo: 0 });
    await app.press(Key.CONTROL, "y");
    // Nothing to redo: a following undo is the next thing that happens.
    await app.press(Key.CONTROL, "z");
    await app.waitForToast("Undone", seen);
    assert.deepEqual((await app.toasts()).slice(seen), ["Undone"]);
    await waitForOrder([1, 0, 2, 3, 4]);
  });

  test("Ctrl+Z in the page number field is left to the field", async () => {
    const seen = (await app.toasts()).length;
    const field = app.find("#pnum");
    await field.click();
    await field.sendKeys("3");
    await app.press(Key.CONTROL, "z");
    await app.run(() => /** @type {HTMLElement} */ (document.activeElement).blur());
    // Only the key pressed outside the field undoes a change.
    await app.press(Key.CONTROL, "z");
    await app.waitForToast("Undone", seen);
    await waitForOrder([0, 1, 2, 3, 4]);
    assert.deepEqual((await app.toasts()).slice(seen), ["Undone"]);
    assert.deepEqual(await lists(), { undo: 0, redo: 2 });
    await move([1, 0, 2, 3, 4]);
  });

  test("a baked step stays and says so; the page-order changes under it can still be undone", async () => {
    await app.run(() => {
      const S = /** @type {any} */ (window).quiltern.S;
      S.undo.push({ edit: [0], baked: true });
    });
    const seen = (await app.toasts()).length;
    await app.press(Key.CONTROL, "z");
    await app.waitForToast(BAKED, seen);
    const undo = await app.run(() => /** @type {any} */ (window).quiltern.S.undo);
    assert.equal(undo.length, 2);
    assert.equal(undo[1].baked, true);
    await app.waitForTitle("• five.pdf – Quiltern");
    // Below a baked step nothing can be reached: the baked entry stays on top.
    await app.run(() => {
      const S = /** @type {any} */ (window).quiltern.S;
      S.undo.pop();
    });
    await app.press(Key.CONTROL, "z");
    await waitForOrder([0, 1, 2, 3, 4]);
    assert.deepEqual(await app.pageErrors(), []);
  });

  test("baking after the engine reloaded its document: document steps stay, page-order steps survive", async () => {
    const result = await app.run(async () => {
      const page = "./window/document/history.js";
      const { bake } = await import(page);
      const S = /** @type {any} */ (window).quiltern.S;
      const saved = { undo: S.undo, redo: S.redo };
      S.undo = [
        { order: [0, 1, 2, 3, 4] },
        { edit: [0] },
        { edit: [], insert: { sizes: [], before: [], after: [] } },
      ];
      S.redo = [{ edit: [2] }, { order: [1, 0, 2, 3, 4] }, { edit: [3], resize: true }];
      bake();
      const out = { undo: S.undo, redo: S.redo };
      Object.assign(S, saved);
      return out;
    });
    assert.deepEqual(result.undo, [
      { order: [0, 1, 2, 3, 4] },
      { edit: [0], baked: true },
      { edit: [], insert: { sizes: [], before: [], after: [] }, baked: true },
    ]);
    assert.deepEqual(result.redo, [{ order: [1, 0, 2, 3, 4] }]);
  });

  test("an undo pressed while a rotation is on its way to the engine takes back the rotation", async () => {
    await move([1, 0, 2, 3, 4]);
    const seen = (await app.toasts()).length;
    const size = (await app.docState()).pages[2];
    await app.run(async () => {
      const page = "./window/pages/edits.js";
      const { rotateSelected } = await import(page);
      const S = /** @type {any} */ (window).quiltern.S;
      S.sel.clear();
      S.sel.add(2);
      rotateSelected(90);
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "z", ctrlKey: true, bubbles: true }));
    });
    await app.waitForToast("Undone", seen);
    const s = await app.docState();
    assert.deepEqual(s.pages[2], size, "the rotation is undone");
    assert.deepEqual(s.order, [1, 0, 2, 3, 4], "the move below it stays");
    const redo = await app.run(() => /** @type {any} */ (window).quiltern.S.redo);
    assert.deepEqual(redo, [{ edit: [2], resize: true }]);
  });
});
