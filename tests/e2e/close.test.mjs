// @ts-check
// Closing the window: at once without unsaved changes, after a question with them.

import assert from "node:assert/strict";
import { test } from "node:test";
import { startApp, tempDir } from "../support/e2e/harness.mjs";
import { writeTextPdf } from "../support/pdf/index.mjs";

const dir = tempDir();
const report = writeTextPdf(dir, "report.pdf", { pages: ["one", "two"] });

const QUESTION = {
  dialog: "ask",
  message: "Your changes to report.pdf are not saved. Discard them?",
  title: "Quiltern",
  kind: "warning",
  okLabel: "Discard",
  cancelLabel: "Cancel",
};

for (const { what, file } of [
  { what: "with no document", file: undefined },
  { what: "with a document and no changes", file: report },
]) {
  test(`closing ${what} closes at once`, async (t) => {
    const app = await startApp({ file });
    t.after(() => app.stop());
    await app.waitForEngine();
    if (file) await app.waitForDocument("report.pdf");
    // With nothing queued a question would be answered Cancel and the window would stay.
    await app.requestClose();
    await app.waitForExit();
  });
}

test("closing with unsaved changes asks first: Cancel keeps the window, Discard lets it close", async (t) => {
  const app = await startApp({ file: report });
  t.after(() => app.stop());
  await app.waitForDocument("report.pdf");
  await app.reversePageOrder();
  const before = await app.state();

  for (const answer of [false, undefined]) {
    // the Cancel button; the question dismissed
    const asked = (await app.dialogLog()).length;
    if (answer !== undefined) await app.answerDialogs(answer);
    await app.requestClose();
    const log = await app.waitFor(async () => {
      const all = await app.dialogLog();
      return all.length > asked && all;
    });
    assert.deepEqual(log.slice(asked), [QUESTION]);
    assert.ok(!app.exited());
    assert.deepEqual(await app.state(), before);
    assert.equal(await app.title(), "• report.pdf – Quiltern");
  }

  await app.answerDialogs(true);
  await app.requestClose();
  await app.waitForExit();
});
