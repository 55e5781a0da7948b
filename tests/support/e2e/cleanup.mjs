// @ts-check
// What a test process leaves behind is removed when it ends, however it ends.
//
// Process groups (the display server, each driver with the program it starts)
// are killed by a small watcher shell that holds a pipe from this process:
// when this process dies, even by SIGKILL, the pipe closes and the watcher
// kills whatever groups are still registered and removes the temporary
// folders. A normal exit does the same at once.

import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { constants, tmpdir } from "node:os";
import { join } from "node:path";

// Reads lines "g+PGID", "g-PGID" (process groups) and "d+DIR", "d-DIR"
// (folders); at end of input, kills the groups and removes the folders left.
const WATCHER = `
groups=" "
dirs=" "
while read -r line; do
  item=\${line#??}
  case "$line" in
    g+*) groups="$groups$item " ;;
    g-*) groups=$(printf '%s' "$groups" | sed "s| $item | |") ;;
    d+*) dirs="$dirs$item " ;;
    d-*) dirs=$(printf '%s' "$dirs" | sed "s| $item | |") ;;
  esac
done
if [ "$groups" != " " ]; then
  for g in $groups; do kill -TERM "-$g" 2>/dev/null; done
  sleep 2
  for g in $groups; do kill -KILL "-$g" 2>/dev/null; done
fi
[ -n "$KEEP" ] || for d in $dirs; do rm -rf "$d"; done
`;

/** @type {import("node:child_process").ChildProcess | null} */
let watcher = null;
/** @type {Set<number>} */
const groups = new Set();
/** @type {Set<string>} */
const folders = new Set();

function watcherInput() {
  if (!watcher) {
    watcher = spawn("sh", ["-c", WATCHER], {
      detached: true,
      stdio: ["pipe", "ignore", "ignore"],
      env: { PATH: process.env.PATH, KEEP: process.env.QUILTERN_E2E_KEEP ?? "" },
    });
    watcher.unref();
    // The pipe must not keep this process alive; it closes when the process ends.
    /** @type {any} */ (watcher.stdin).unref();
  }
  return /** @type {import("node:stream").Writable} */ (watcher.stdin);
}

/**
 * Kills this process group when the test process ends, unless released first.
 * @param {number} pgid
 */
export function watchGroup(pgid) {
  groups.add(pgid);
  watcherInput().write(`g+${pgid}\n`);
}

/**
 * The group is gone (or about to be killed by the caller): stop watching it.
 * @param {number} pgid
 */
export function releaseGroup(pgid) {
  if (!groups.delete(pgid)) return;
  watcherInput().write(`g-${pgid}\n`);
}

/**
 * Sends a signal to a whole process group; a group that is already gone is fine.
 * @param {number} pgid
 * @param {NodeJS.Signals} signal
 */
export function signalGroup(pgid, signal) {
  try {
    process.kill(-pgid, signal);
  } catch (e) {
    if (/** @type {any} */ (e).code !== "ESRCH") throw e;
  }
}

/**
 * A new empty folder, removed when the test process exits (set
 * QUILTERN_E2E_KEEP=1 to keep them for a look after a failure).
 * @param {string} [prefix]
 */
export function tempDir(prefix = "quiltern-e2e-") {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  folders.add(dir);
  watcherInput().write(`d+${dir}\n`);
  return dir;
}

/** @param {string} dir */
export function removeDir(dir) {
  if (!folders.delete(dir)) return;
  watcherInput().write(`d-${dir}\n`);
  if (!process.env.QUILTERN_E2E_KEEP) rmSync(dir, { recursive: true, force: true });
}

process.on("exit", () => {
  for (const pgid of groups) signalGroup(pgid, "SIGKILL");
  for (const dir of [...folders]) removeDir(dir);
});
// A test process stopped from outside still cleans up through the exit handler.
for (const signal of /** @type {NodeJS.Signals[]} */ (["SIGINT", "SIGTERM", "SIGHUP"])) {
  process.once(signal, () => process.exit(128 + constants.signals[signal]));
}
