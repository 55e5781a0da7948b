// @ts-check
// A private X display for this test process: one Xvfb, started on first use,
// on a display number that the server picks itself (-displayfd), so that test
// runs and other people's programs never share a screen.

import { spawn } from "node:child_process";
import { signalGroup, watchGroup } from "./cleanup.mjs";

/** @type {Promise<string> | null} */
let started = null;

/** @returns {Promise<string>} the DISPLAY value, e.g. ":3" */
export function privateDisplay() {
  started ??= startXvfb();
  return started;
}

function startXvfb() {
  return new Promise((resolve, reject) => {
    const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"], {
      detached: true,
      stdio: ["ignore", "ignore", "pipe", "pipe"],
    });
    const pid = /** @type {number} */ (xvfb.pid);
    watchGroup(pid);
    xvfb.unref();
    let errors = "";
    /** @type {any} */ (xvfb.stderr).unref();
    xvfb.stderr?.on("data", (d) => (errors += d));
    let number = "";
    const fd = /** @type {import("node:stream").Readable} */ (xvfb.stdio[3]);
    fd.on("data", (d) => {
      number += d;
      if (number.includes("\n")) {
        /** @type {any} */ (fd).unref();
        resolve(`:${number.trim()}`);
      }
    });
    xvfb.on("error", reject);
    xvfb.on("exit", (code) => {
      signalGroup(pid, "SIGKILL");
      reject(new Error(`Xvfb stopped (${code}) before it was ready: ${errors.trim()}`));
    });
  });
}
