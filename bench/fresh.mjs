// @ts-check
// Runs a measuring script in a fresh Node process on one of the documents
// and answers the JSON record it prints last, or the failure.

import { spawnSync } from "node:child_process";

/**
 * @param {string | URL} script a module that measures when run as a script with the file as argument
 * @param {string} file
 * @param {string} label said on standard error once done
 * @returns {Record<string, any>}
 */
export function inFreshProcess(script, file, label) {
  const r = spawnSync(process.execPath, [new URL(script).pathname, file], {
    encoding: "utf8",
    maxBuffer: 1 << 24,
  });
  if (r.status !== 0) return { error: r.stderr.trim().split("\n").slice(-3).join(" ") || `exit ${r.status}` };
  console.error(`${label}: done`);
  return JSON.parse(r.stdout.trim().split("\n").pop() ?? "");
}
