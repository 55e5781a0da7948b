// @ts-check
// Comment mode's settings across starts: the tool, the colours and the
// author's name come back; a stored tool that is not a tool is ignored; with
// no name stored the user's name is shown without being stored.

import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { after, test } from "node:test";
import { Key, startApp, tempDir, waitFor } from "../support/e2e/harness.mjs";
import { writeTextPdf } from "../support/pdf/index.mjs";

/** @type {import("../support/e2e/harness.mjs").App | undefined} */
let app;
after(() => app?.stop());

const dir = tempDir();
const path = writeTextPdf(dir, "one.pdf", { pages: ["Some text to mark"] });
const home = tempDir("quiltern-comment-");

/** @param {string} user */
async function start(user) {
  await app?.stop();
  app = await startApp({ file: path, storage: home, env: { USERNAME: user } });
  await app.waitForDocument("one.pdf");
  return app;
}

/** Reads one committed local-storage value of the program's data with Python's sqlite3. */
const READ_STORED = `
import glob, sqlite3, sys
for path in glob.glob(sys.argv[1] + "/**/*.localstorage", recursive=True):
    db = sqlite3.connect("file:" + path + "?mode=ro", uri=True)
    for (value,) in db.execute("select value from ItemTable where key = ?", (sys.argv[2],)):
        print(bytes(value).decode("utf-16le"), end="")
`;

/**
 * The web view commits local storage to disk a moment after a change, and a
 * program stopped sooner loses it; waits until `key` is committed as `value`.
 * @param {string} key
 * @param {string} value
 */
function waitStored(key, value) {
  const stored = () => spawnSync("python3", ["-c", READ_STORED, home, key], { encoding: "utf8" }).stdout;
  return waitFor(() => stored() === value, { message: `${key} = "${value}" on disk` });
}

/** @param {import("../support/e2e/harness.mjs").App} a */
const shown = (a) =>
  a.run(() => ({
    tool: /** @type {HTMLElement | null} */ (document.querySelector(".ctool.sel"))?.dataset.tool,
    swatch: /** @type {HTMLElement | null} */ (document.querySelector(".cswatch.sel"))?.dataset.color ?? null,
    author: /** @type {HTMLInputElement} */ (document.getElementById("cAuthor")).value,
    stored: localStorage.getItem("quiltern.author"),
  }));

test("the tool, its colour and the name come back in the next start; a stored tool that isn't one is ignored", async () => {
  let a = await start("First User");
  await waitFor(async () => (await shown(a)).author === "First User", { message: "the user's name" });
  assert.deepEqual(await shown(a), {
    tool: "Highlight",
    swatch: "#ffe500",
    author: "First User",
    stored: null,
  });

  await a.click("#commentBtn");
  await a.click('.ctool[data-tool="Underline"]');
  await a.click('.cswatch[data-color="#5fd35f"]');
  await a.run(() => {
    /** @type {HTMLInputElement} */ (document.getElementById("cAuthor")).value = "";
  });
  await a.find("#cAuthor").sendKeys("  Ed Itor ", Key.ENTER);
  await waitFor(async () => (await shown(/** @type {any} */ (a))).stored === "Ed Itor", {
    message: "the name stored",
  });
  assert.deepEqual(await shown(a), {
    tool: "Underline",
    swatch: "#5fd35f",
    author: "Ed Itor",
    stored: "Ed Itor",
  });
  await waitStored("quiltern.author", "Ed Itor");

  a = await start("Someone Else");
  await a.click("#commentBtn");
  assert.deepEqual(await shown(a), {
    tool: "Underline",
    swatch: "#5fd35f",
    author: "Ed Itor",
    stored: "Ed Itor",
  });
  await a.click('.ctool[data-tool="Highlight"]');
  assert.equal((await shown(a)).swatch, "#ffe500", "each tool keeps its own colour");
  await a.run(() => localStorage.setItem("quiltern.commentTool", "Eraser"));
  await waitStored("quiltern.commentTool", "Eraser");

  a = await start("Someone Else");
  await a.click("#commentBtn");
  assert.deepEqual(await shown(a), {
    tool: "Highlight",
    swatch: "#ffe500",
    author: "Ed Itor",
    stored: "Ed Itor",
  });
  await a.click('.ctool[data-tool="Underline"]');
  assert.equal((await shown(a)).swatch, "#5fd35f");
});
