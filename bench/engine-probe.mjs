// @ts-check
// Times the engine's own request handlers on one document, in a process of its own,
// and prints the figures as one JSON line. The handlers come from the engine's one
// table (ui/worker.js), so what is timed is exactly what the worker runs per request;
// only the message passing around it is left out.
//
//   node engine-probe.mjs '{"task":"render","file":"docs/report.pdf","w":816,"h":1056,"warm":[12,13],"pages":[0,1,2]}'
//
// task "render": renders the `warm` pages first (so the WebAssembly code is compiled
//   to its fast tier, as in a worker that has been running a while; the first of them
//   is reported apart: a fresh worker's first page), then each of `pages` once, timed.
// task "text": the same with `text`; every page's lines are read for the first time.
// task "open": `open` of the whole document, `runs` times after one untimed first
//   open (reported apart: a fresh worker's first document).
// With "profile": a path, the counted requests (and nothing else) are profiled with
// V8's sampling CPU profiler, and the profile is written there (.cpuprofile).

import { readFileSync, writeFileSync } from "node:fs";
import { Session } from "node:inspector/promises";
import { loadEngine } from "../ui/engine/worker.js";
import { isTransfer } from "../ui/protocol.js";

const job = JSON.parse(process.argv[2]);
const table = await loadEngine();
const data = new Uint8Array(readFileSync(job.file));

/** @param {string} name */
function handler(name) {
  const h = table[name];
  if (!h) throw new Error(`the engine has no "${name}" request yet`);
  return h;
}

/**
 * Runs one request and answers its wall-clock and CPU time in milliseconds, and its
 * value. The CPU time is the whole process's, so it includes V8's helper threads.
 */
function timed(name, args) {
  const h = handler(name);
  const f = process.resourceUsage().minorPageFault;
  const c = process.cpuUsage();
  const t = performance.now();
  const result = h(args);
  const ms = performance.now() - t;
  const { user, system } = process.cpuUsage(c);
  const faults = process.resourceUsage().minorPageFault - f;
  return { ms, cpu: (user + system) / 1000, faults, value: isTransfer(result) ? result.value : result };
}

const profiler = job.profile ? new Session() : null;

/** Starts profiling, when asked to, just before the counted requests. */
async function startProfile() {
  if (!profiler) return;
  profiler.connect();
  await profiler.post("Profiler.enable");
  await profiler.post("Profiler.setSamplingInterval", { interval: 100 });
  await profiler.post("Profiler.start");
}

async function stopProfile() {
  if (!profiler) return;
  const { profile } = await profiler.post("Profiler.stop");
  writeFileSync(job.profile, JSON.stringify(profile));
  profiler.disconnect();
}

const out = { task: job.task, file: job.file };
if (job.task === "open") {
  const first = timed("open", { data });
  out.pages = first.value.pages.length;
  out.first = { ms: first.ms, cpu: first.cpu };
  out.ms = [];
  out.cpu = [];
  await startProfile();
  for (let r = 0; r < job.runs; r++) {
    const t = timed("open", { data });
    out.ms.push(t.ms);
    out.cpu.push(t.cpu);
  }
  await stopProfile();
} else {
  const open = timed("open", { data });
  if (!open.value.pages) throw new Error("the document did not open");
  const args = (i) => (job.task === "render" ? { i, w: job.w, h: job.h } : { i });
  const cmd = job.task === "render" ? "render" : "text";
  job.warm.forEach((i, k) => {
    const t = timed(cmd, args(i));
    if (k === 0) out.first = { ms: t.ms, cpu: t.cpu };
  });
  out.ms = [];
  out.cpu = [];
  out.faults = [];
  await startProfile();
  for (const i of job.pages) {
    const r = timed(cmd, args(i));
    out.ms.push(r.ms);
    out.cpu.push(r.cpu);
    out.faults.push(r.faults);
    if (cmd === "render") {
      out.size = `${r.value.w}x${r.value.h}`;
    } else {
      out.lines = (out.lines ?? 0) + r.value.length;
    }
  }
  await stopProfile();
}
process.stdout.write(JSON.stringify(out) + "\n");
