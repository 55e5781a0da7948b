// @ts-check
// What a screen reader gets: the program's accessibility tree read through
// AT-SPI (the Python bindings), on a private session bus with its own
// accessibility bus. The toolbar's buttons are there with their names and
// roles, and the toast's messages as they appear.

import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { releaseGroup, signalGroup, tempDir, watchGroup } from "../support/e2e/cleanup.mjs";
import { Key, startApp, waitFor } from "../support/e2e/harness.mjs";
import { writeTextPdf } from "../support/pdf/index.mjs";

const run = promisify(execFile);
const TREE = fileURLToPath(new URL("../support/e2e/tools/atspi-tree.py", import.meta.url));

/** @typedef {{ role: string, name: string, text: string }} Node */

/** A private session bus; the accessibility bus is started on it when first asked for. */
async function privateBus() {
  const home = tempDir("quiltern-atspi-");
  const runtime = join(home, "run");
  mkdirSync(runtime, { mode: 0o700 });
  const env = { ...process.env, XDG_RUNTIME_DIR: runtime };
  const bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
    env,
    detached: true,
    stdio: ["ignore", "pipe", "ignore"],
  });
  watchGroup(/** @type {number} */ (bus.pid));
  const address = await new Promise((resolve, reject) => {
    bus.once("error", reject);
    bus.once("exit", (code) => reject(new Error(`dbus-daemon ended (${code})`)));
    createInterface({ input: /** @type {any} */ (bus.stdout) }).once("line", resolve);
  });
  const stop = () => {
    signalGroup(/** @type {number} */ (bus.pid), "SIGKILL");
    releaseGroup(/** @type {number} */ (bus.pid));
  };
  return { env: { DBUS_SESSION_BUS_ADDRESS: address, XDG_RUNTIME_DIR: runtime, NO_AT_BRIDGE: "0" }, stop };
}

describe("the accessibility tree through AT-SPI", () => {
  const dir = tempDir();
  const path = writeTextPdf(dir, "three.pdf", { pages: ["1", "2", "3"] });
  /** @type {Awaited<ReturnType<typeof privateBus>>} */
  let bus;
  /** @type {import("../support/e2e/harness.mjs").App} */
  let app;
  before(async () => {
    bus = await privateBus();
    app = await startApp({ file: path, env: bus.env });
    await app.waitForDocument("three.pdf");
  });
  after(async () => {
    await app?.stop();
    bus?.stop();
  });

  /** @returns {Promise<Node[]>} */
  const tree = async () => {
    const { stdout } = await run("/usr/bin/python3", [TREE, String(app.pid)], {
      env: { ...process.env, ...bus.env, DISPLAY: app.display },
      maxBuffer: 64 << 20,
    });
    return JSON.parse(stdout);
  };

  /**
   * Waits until the tree holds what `check` looks for; answers the tree.
   * @param {(nodes: Node[]) => boolean} check
   * @param {string} message
   */
  const waitForTree = async (check, message) => {
    /** @type {Node[]} */
    let nodes = [];
    await waitFor(async () => check((nodes = await tree())), { message });
    return nodes;
  };

  test("the toolbar's buttons are there with their names and roles, the mode buttons' state with them", async () => {
    const nodes = await waitForTree(
      (nodes) => nodes.some((n) => n.name === "Save As…"),
      "the toolbar on the accessibility bus",
    );
    const role = (/** @type {string} */ name) => nodes.find((n) => n.name === name)?.role ?? "missing";
    const seen = Object.fromEntries(
      [
        "File",
        "Edit",
        "Redact",
        "Sign",
        "Comment",
        "Pages",
        "Page number",
        "Zoom out (Ctrl −)",
        "Zoom",
        "Zoom in (Ctrl +)",
        "Fit width",
        "Tidy on",
        "Share",
        "Save As…",
      ].map((name) => [name, role(name)]),
    );
    assert.deepEqual(seen, {
      // A button that opens a menu or a pop-up is a combo box to WebKit.
      File: "combo box",
      Edit: "toggle button",
      Redact: "toggle button",
      Sign: "toggle button",
      Comment: "toggle button",
      Pages: "toggle button",
      "Page number": "entry",
      "Zoom out (Ctrl −)": "push button",
      Zoom: "entry",
      "Zoom in (Ctrl +)": "push button",
      "Fit width": "push button",
      "Tidy on": "combo box",
      Share: "push button",
      "Save As…": "push button",
    });
    assert.equal(nodes.find((n) => n.name === "Page number")?.text, "1");
    assert.ok(
      nodes.some((n) => n.role === "status bar"),
      "the toast is a status",
    );
  });

  test("the toast's messages reach the tree as they appear", async () => {
    await app.click("#pagesBtn");
    await app.press(Key.CONTROL, "a");
    await app.press(Key.DELETE);
    const hasText = (/** @type {Node[]} */ nodes, /** @type {string} */ text) =>
      nodes.some((n) => n.text.includes(text) || n.name.includes(text));
    await waitForTree((nodes) => hasText(nodes, "A PDF needs at least one page"), "the first message");
    await app.click("#grid .tile");
    await app.press(Key.DELETE);
    await waitForTree((nodes) => hasText(nodes, "Deleted 1 page · Ctrl+Z to undo"), "the second message");
  });
});
