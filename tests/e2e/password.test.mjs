// @ts-check
// Password-protected files: the prompt, wrong answers, the right one, cancelling.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { EMPTY_VIEW, Key, startApp, tempDir } from "../support/e2e/harness.mjs";
import { writeTextPdf } from "../support/pdf/index.mjs";

const FIRST = "This PDF is password-protected. Password:";
const AGAIN = "Wrong password. Try again:";

const dir = tempDir();
const locked = writeTextPdf(dir, "locked.pdf", { pages: ["secret one", "secret two"], password: "secret" });

test("a protected PDF on the command line asks until the right password; an empty entry is tried too", async (t) => {
  const app = await startApp({ file: locked });
  t.after(() => app.stop());
  assert.equal(await app.waitForPrompt(1), FIRST);
  assert.equal(
    await app.run(() => /** @type {HTMLInputElement} */ (document.getElementById("pwInput")).type),
    "password",
  );
  await app.answerPrompt("Secret"); // passwords are compared exactly
  assert.equal(await app.waitForPrompt(2), AGAIN);
  await app.answerPrompt("");
  assert.equal(await app.waitForPrompt(3), AGAIN);
  await app.answerPrompt("secret");
  const state = await app.waitForDocument("locked.pdf");
  assert.equal(state.path, locked);
  assert.equal(state.pages.length, 2);
  await app.waitForTitle("locked.pdf – Quiltern");
  await app.waitForPageDrawn(0);
  const view = await app.view();
  assert.equal(view.passwordPrompt, false);
  assert.equal(
    await app.run(() => /** @type {HTMLInputElement} */ (document.getElementById("pwInput")).value),
    "",
  );
  assert.deepEqual(await app.prompts(), [FIRST, AGAIN, AGAIN]);
  assert.deepEqual(await app.toasts(), []);
  assert.deepEqual(await app.pageErrors(), []);
});

describe("cancelling the password prompt", () => {
  /** @type {import("../support/e2e/harness.mjs").App} */
  let app;
  before(async () => {
    app = await startApp();
    await app.waitForEngine();
  });
  after(() => app?.stop());

  /**
   * Opens the protected file, waits for the prompt and cancels it.
   * @param {"button" | "Escape"} how
   */
  async function openAndCancel(how) {
    const shown = (await app.prompts()).length;
    await app.openFromMenu(locked);
    assert.equal(await app.waitForPrompt(shown + 1), FIRST);
    if (how === "button") await app.answerPrompt(null);
    else await app.press(Key.ESCAPE);
    await app.waitFor(async () => !(await app.view()).passwordPrompt, { message: "the prompt to close" });
  }

  for (const how of /** @type {const} */ (["button", "Escape"])) {
    test(`with no document shown (${how}) leaves the empty window, with no message`, async () => {
      await openAndCancel(how);
      assert.deepEqual(await app.view(), EMPTY_VIEW);
      assert.equal(await app.title(), "Quiltern");
      assert.equal((await app.state())?.path, null);
      assert.deepEqual(await app.toasts(), []);
    });
  }

  test("with a document shown keeps it, still drawn, with no message", async () => {
    const plain = writeTextPdf(dir, "plain.pdf", { pages: ["a", "b", "c"] });
    await app.openFromMenu(plain);
    await app.waitForDocument("plain.pdf");
    await app.waitForPageDrawn(0);
    const before = await app.state();

    await openAndCancel("button");
    assert.deepEqual(await app.state(), before);
    assert.equal(await app.title(), "plain.pdf – Quiltern");
    assert.deepEqual(await app.toasts(), []);
    // The engine holds the shown document again: a zoom step draws it anew.
    await app.click("#zin");
    await app.waitFor(async () => (await app.view()).zoom === "110%", { message: "zoom 110%" });
    await app.waitForPageDrawn(0);
  });

  test("then the right password, confirmed with Enter, opens the protected file in its place", async () => {
    const shown = (await app.prompts()).length;
    await app.openFromMenu(locked);
    assert.equal(await app.waitForPrompt(shown + 1), FIRST);
    await app.find("#pwInput").sendKeys("secret", Key.ENTER);
    await app.waitForDocument("locked.pdf");
    await app.waitForTitle("locked.pdf – Quiltern");
    await app.waitForPageDrawn(0);
    assert.deepEqual(await app.pageErrors(), []);
  });
});
