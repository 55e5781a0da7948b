// @ts-check
// The share token in the desktop's secret store: saved, read back, replaced
// and deleted through the page's bridge, on a private session bus with its own
// keyring, so the machine's real keyring is never touched.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { test } from "node:test";
import { signalGroup, releaseGroup, tempDir, watchGroup } from "../support/e2e/cleanup.mjs";
import { startApp, waitFor } from "../support/e2e/harness.mjs";

/**
 * Starts a process in a group of its own that is killed when the tests end.
 * @param {string} cmd @param {string[]} args @param {NodeJS.ProcessEnv} env
 */
function startGroup(cmd, args, env) {
  const child = spawn(cmd, args, { env, detached: true, stdio: ["pipe", "pipe", "ignore"] });
  watchGroup(/** @type {number} */ (child.pid));
  return child;
}

/** A session bus with an unlocked keyring on it; answers the bus address. */
async function privateKeyring() {
  const home = tempDir("quiltern-keyring-");
  const runtime = join(home, "run");
  mkdirSync(runtime, { mode: 0o700 });
  const env = { ...process.env, XDG_DATA_HOME: join(home, "data"), XDG_RUNTIME_DIR: runtime };
  const bus = startGroup("dbus-daemon", ["--session", "--nofork", "--print-address=1"], env);
  const address = await new Promise((resolve, reject) => {
    bus.once("error", reject);
    bus.once("exit", (code) => reject(new Error(`dbus-daemon ended (${code})`)));
    createInterface({ input: /** @type {any} */ (bus.stdout) }).once("line", resolve);
  });
  const keyring = startGroup("gnome-keyring-daemon", ["--foreground", "--unlock", "--components=secrets"], {
    ...env,
    DBUS_SESSION_BUS_ADDRESS: address,
  });
  keyring.stdin?.end("keyring password");
  const stop = () => {
    for (const p of [keyring, bus]) {
      signalGroup(/** @type {number} */ (p.pid), "SIGKILL");
      releaseGroup(/** @type {number} */ (p.pid));
    }
  };
  return { address, env: { DBUS_SESSION_BUS_ADDRESS: address, XDG_RUNTIME_DIR: runtime }, stop };
}

test("the share token is saved, read, replaced and deleted in the secret store", async (t) => {
  const keyring = await privateKeyring();
  t.after(keyring.stop);
  const app = await startApp({ env: keyring.env });
  t.after(() => app.stop());
  await app.waitForEngine();

  // The keyring daemon claims its bus name a moment after it starts.
  await waitFor(async () => (await app.host("token_read")) === null, {
    message: "the secret store did not answer",
  });
  assert.equal(await app.host("token_save", { token: "first-token" }), null);
  assert.equal(await app.host("token_read"), "first-token");
  await app.host("token_save", { token: "sécond token ✓" });
  assert.equal(await app.host("token_read"), "sécond token ✓");
  assert.equal(await app.host("token_delete"), null);
  assert.equal(await app.host("token_read"), null);
  assert.equal(await app.host("token_delete"), null, "deleting nothing is not a failure");
  await assert.rejects(app.host("token_save", {}), /missing argument `token`/);
  await assert.rejects(app.host("token_save", { token: 5 }), /argument `token` must be a string/);
});
