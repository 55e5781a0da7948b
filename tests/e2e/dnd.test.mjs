// @ts-check
// Files dragged from another program, through the window system's own
// drag-and-drop: a small GTK program offers files the way a file manager does,
// and the pointer is moved with real X input.

import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { after, before, describe, test } from "node:test";
import { signalGroup, releaseGroup, watchGroup } from "../support/e2e/cleanup.mjs";
import { startApp, tempDir, waitFor } from "../support/e2e/harness.mjs";
import { writeTextPdf } from "../support/pdf/index.mjs";

const run = promisify(execFile);
const SOURCE = join(
  dirname(fileURLToPath(import.meta.url)),
  "..",
  "support",
  "e2e",
  "tools",
  "drag-source.py",
);

describe("dragging files from another program", () => {
  /** @type {Awaited<ReturnType<typeof startApp>>} */
  let app;
  const dir = tempDir();
  const first = writeTextPdf(dir, "first.pdf", { pages: ["One"] });
  const dropped = writeTextPdf(dir, "dropped file.pdf", { pages: ["A", "B"] });
  /** @param {string[]} args */
  const xdotool = async (...args) =>
    (await run("xdotool", args, { env: { ...process.env, DISPLAY: app.display } })).stdout.trim();

  /**
   * Starts the drag source offering `paths`, and answers its window once it shows.
   * @param {string[]} paths
   */
  async function dragSource(paths) {
    const child = spawn("/usr/bin/python3", [SOURCE, ...paths], {
      env: { ...process.env, DISPLAY: app.display, NO_AT_BRIDGE: "1" },
      detached: true,
      stdio: "ignore",
    });
    const pgid = /** @type {number} */ (child.pid);
    watchGroup(pgid);
    const win = await waitFor(
      async () => {
        try {
          return (
            await xdotool("search", "--onlyvisible", "--pid", String(pgid), "--name", "drag-source")
          ).split("\n")[0];
        } catch {
          return false;
        }
      },
      { message: "the drag source's window" },
    );
    return {
      win,
      stop() {
        signalGroup(pgid, "SIGKILL");
        releaseGroup(pgid);
      },
    };
  }

  before(async () => {
    app = await startApp({ file: first });
    await app.waitForDocument("first.pdf");
    // No window manager: put the program below the source so both can be reached.
    const win = (await xdotool("search", "--onlyvisible", "--pid", String(app.pid), "--name", "")).split(
      "\n",
    )[0];
    await xdotool("windowmove", "--sync", win, "0", "160");
  });
  after(() => app?.stop());

  const dragging = () => app.run(() => document.body.classList.contains("dragging"));

  /**
   * Presses on the source and moves over the program's page view until the page sees the drag.
   * @param {{ win: string }} source
   */
  async function dragOver(source) {
    await xdotool("windowmove", "--sync", source.win, "0", "0");
    await xdotool("mousemove", "--sync", "75", "75", "mousedown", "1");
    let x = 80;
    await waitFor(
      async () => {
        x = x >= 700 ? 500 : x + 60; // keep moving: each motion is a step of the drag protocol
        await xdotool("mousemove", "--sync", String(x), String(400 + (x % 7)));
        return dragging();
      },
      { message: "the page sees files dragged over it" },
    );
  }

  test("dropping a PDF from another program opens it, and the page learns its full path", async () => {
    const source = await dragSource([dropped, join(dir, "notes.txt")]);
    try {
      await dragOver(source);
      await xdotool("mouseup", "1");
      const state = await app.waitForDocument("dropped file.pdf");
      assert.equal(state.path, dropped);
      assert.equal(await dragging(), false);
    } finally {
      source.stop();
    }
  });

  test("files dragged over the window and away again change nothing", async () => {
    const before = await app.state();
    const source = await dragSource([first]);
    try {
      await dragOver(source);
      // Back over the source, outside the program's window, and let go there.
      await xdotool("mousemove", "--sync", "75", "75");
      await waitFor(async () => !(await dragging()), { message: "the drag leaves the page" });
      await xdotool("mouseup", "1");
      assert.deepEqual(await app.state(), before);
      assert.deepEqual(await app.pageErrors(), []);
    } finally {
      source.stop();
    }
  });
});
