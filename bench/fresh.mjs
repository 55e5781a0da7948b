// @ts-check
// Runs a measuring script of the benchmark in a fresh Node process on one of
// the documents, as bench.mjs does for its engine figures: the script prints
// its figures as one JSON line at the end.

import { spawnSync } from "node:child_process";
import { join } from "node:path";
import { DOC_DIR } from "./config.mjs";

/**
 * @template T
 * @param {string} script the script's module URL (import.meta.url)
 * @param {string} doc the document's name, e.g. "report"
 * @param {string} part named in the progress line
 * @returns {(T & { file: string }) | { error: string }}
 */
export function inFreshProcess(script, doc, part) {
  const file = join(DOC_DIR, `${doc}.pdf`);
  const r = spawnSync(process.execPath, [new URL(script).pathname, file], {
    encoding: "utf8",
    maxBuffer: 1 << 24,
  });
  if (r.status !== 0) return { error: r.stderr.trim().split("\n").slice(-3).join(" ") || `exit ${r.status}` };
  console.error(`${part} ${doc}: done`);
  return { file: doc, ...JSON.parse(r.stdout.trim().split("\n").pop() ?? "") };
}
