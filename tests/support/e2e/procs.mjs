// @ts-check
// Small process facts read from /proc: who is whose child, who is still alive.

import { readdirSync, readFileSync } from "node:fs";

/**
 * The state letter and parent of a process, or null when it is gone.
 * @param {number} pid
 * @returns {{ state: string, ppid: number, comm: string } | null}
 */
function stat(pid) {
  let text;
  try {
    text = readFileSync(`/proc/${pid}/stat`, "utf8");
  } catch {
    return null;
  }
  // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
  const close = text.lastIndexOf(")");
  const comm = text.slice(text.indexOf("(") + 1, close);
  const [state, ppid] = text.slice(close + 2).split(" ");
  return { state, ppid: Number(ppid), comm };
}

/**
 * The process is running (not gone, not a zombie waiting to be reaped).
 * @param {number} pid
 */
export function alive(pid) {
  const s = stat(pid);
  return s !== null && s.state !== "Z" && s.state !== "X";
}

/**
 * The live children of a process.
 * @param {number} ppid
 * @returns {{ pid: number, comm: string }[]}
 */
export function childrenOf(ppid) {
  const found = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    const pid = Number(name);
    const s = stat(pid);
    if (s && s.ppid === ppid && s.state !== "Z") found.push({ pid, comm: s.comm });
  }
  return found;
}
