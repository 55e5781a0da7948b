// @ts-check
// A file whose name is not UTF-8 (Latin-1 bytes, as older systems and archives write them):
// opened from the dialog and from a drop, shown with a readable name, saved to the same file.

import assert from "node:assert/strict";
import { readFileSync, readdirSync, writeFileSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import { Key, startApp, tempDir, waitFor } from "../support/e2e/harness.mjs";
import { readPdf, textPdfBytes } from "../support/pdf/index.mjs";

describe("a file name that is not UTF-8", () => {
  const dir = tempDir();
  // "café.pdf" in Latin-1: the byte E9 is no UTF-8.
  const name = Buffer.concat([Buffer.from("caf"), Buffer.from([0xe9]), Buffer.from(".pdf")]);
  const path = Buffer.concat([Buffer.from(`${dir}/`), name]);
  /** @type {import("../support/e2e/harness.mjs").App} */
  let app;
  before(async () => {
    writeFileSync(path, textPdfBytes({ pages: ["one", "two"] }));
    app = await startApp();
    await app.waitForEngine();
  });
  after(() => app?.stop());

  /** The page's path for the file: the odd byte as the lone surrogate U+DCE9. */
  const pagePath = `${dir}/caf\\udce9.pdf`;
  /** The open document's name as UTF-16 code units (WebDriver would mend lone surrogates). */
  const shownName = () =>
    app.run(() => [.../** @type {any} */ (window).quiltern.S.name].map((c) => c.charCodeAt(0)));
  const expectedName = [0x63, 0x61, 0x66, 0xdce9, 0x2e, 0x70, 0x64, 0x66]; // c a f \udce9 . p d f

  /**
   * Runs a host command in the page with the page's path for the file in `args` (built in the
   * page: a lone surrogate can't cross WebDriver).
   * @param {string} cmd
   * @param {string} json the arguments as JSON text, "PATH" standing for the path
   */
  const hostWithPath = (cmd, json) =>
    app.run(
      async (/** @type {string} */ c, /** @type {string} */ j, /** @type {string} */ p) => {
        const host = await import(/* the page's own module */ `${location.origin}/window/host.js`);
        const realPath = p.replace("\\udce9", String.fromCharCode(0xdce9));
        return host.hostCall(
          c,
          JSON.parse(j, (_, v) => (v === "PATH" ? realPath : v)),
        );
      },
      cmd,
      json,
      pagePath,
    );

  test("opened from the dialog and saved: the same file changes, no other appears", async () => {
    await hostWithPath("test_dialog_script", '{"answers":["PATH"]}');
    await app.openFromMenu();
    await waitFor(async () => JSON.stringify(await shownName()) === JSON.stringify(expectedName), {
      message: "the document to open",
    });
    await app.waitForTitle("caf\ufffd.pdf – Quiltern");
    await app.reversePageOrder();
    const seen = (await app.toasts()).length;
    await app.press(Key.CONTROL, "s");
    await waitFor(async () => (await app.toasts()).slice(seen).some((t) => t.startsWith("Saved caf")), {
      message: "the save",
    });
    assert.deepEqual(
      readPdf(readFileSync(path)).pages.map((p) => p.text.trim()),
      ["two", "one"],
    );
    assert.deepEqual(readdirSync(dir, { encoding: "buffer" }), [name]);
  });

  test("dropped on the window: opens the real file", async () => {
    await hostWithPath("test_drag", '{"kind":"enter","paths":["PATH"],"x":100,"y":100}');
    await waitFor(() => app.run(() => document.body.classList.contains("dragging")), { message: "the drag" });
    // A fresh file of that name, so the drop must read it anew.
    writeFileSync(path, textPdfBytes({ pages: ["dropped"] }));
    await hostWithPath("test_drag", '{"kind":"drop","paths":["PATH"],"x":100,"y":100}');
    await waitFor(async () => (await app.docState()).pages.length === 1, { message: "the dropped file" });
    assert.deepEqual(await shownName(), expectedName);
  });
});
