// @ts-check
// Times the engine's own request handlers on one document, in a process of its own,
// and prints the figures as one JSON line. The handlers come from the engine's one
// table (ui/engine/worker.js), so what is timed is exactly what the worker runs per request;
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
import { handlerValue } from "./handler-value.mjs";

/** @typedef {import("../ui/protocol.js").RequestName} RequestName */

/**
 * What to measure, as bench.mjs passes it on the command line.
 * @typedef {object} ProbeJob
 * @property {"render" | "text" | "open"} task
 * @property {string} file
 * @property {number} [w] render: pixel width
 * @property {number} [h] render: pixel height
 * @property {number[]} [warm] render, text: pages requested before counting
 * @property {number[]} [pages] render, text: the counted pages
 * @property {number} [runs] open: timed opens after the first
 * @property {string} [profile] where to write the CPU profile of the counted requests
 */

/**
 * The figures printed, milliseconds per counted request.
 * @typedef {object} ProbeResult
 * @property {ProbeJob["task"]} task
 * @property {string} file
 * @property {number[]} ms wall-clock
 * @property {number[]} cpu CPU time of the whole process
 * @property {number[]} [faults] render, text: minor page faults
 * @property {{ ms: number, cpu: number }} [first] the first request of this process
 * @property {number} [pages] open: the document's pages
 * @property {string} [size] render: the pixel size drawn
 * @property {number} [lines] text: lines read in all
 */

/** @type {ProbeJob} */
const job = JSON.parse(process.argv[2]);
const table = await loadEngine();
const data = new Uint8Array(readFileSync(job.file));

/**
 * @template {RequestName} K
 * @param {K} name
 */
function handler(name) {
  const h = table[name];
  if (!h) throw new Error(`the engine has no "${name}" request yet`);
  return h;
}

/**
 * Runs one request and answers its wall-clock and CPU time in milliseconds, and its
 * value. The CPU time is the whole process's, so it includes V8's helper threads.
 * @template {RequestName} K
 * @param {K} name
 * @param {import("../ui/protocol.js").ArgsOf<K>} args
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
  return { ms, cpu: (user + system) / 1000, faults, value: handlerValue(result) };
}

/**
 * Renders page i, or reads its text, as the job asks: the request's times, the
 * pixel size drawn or the lines read.
 * @param {number} i
 */
function pageRequest(i) {
  if (job.task === "render") {
    const r = timed("render", { i, w: job.w, h: job.h });
    const size = `${r.value.w}x${r.value.h}`;
    // The window gives each buffer back once painted; so does the probe, untimed.
    handler("recycle")({ buffers: [r.value.data.buffer] });
    return { ...r, size, lines: 0 };
  }
  const r = timed("text", { i });
  return { ...r, size: undefined, lines: r.value.length };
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
  if (!profiler || !job.profile) return;
  const { profile } = await profiler.post("Profiler.stop");
  writeFileSync(job.profile, JSON.stringify(profile));
  profiler.disconnect();
}

/** @type {ProbeResult} */
const out = { task: job.task, file: job.file, ms: [], cpu: [] };
if (job.task === "open") {
  const first = timed("open", { data });
  if (!("pages" in first.value)) throw new Error("the document is locked");
  out.pages = first.value.pages.length;
  out.first = { ms: first.ms, cpu: first.cpu };
  await startProfile();
  for (let r = 0; r < (job.runs ?? 0); r++) {
    const t = timed("open", { data });
    out.ms.push(t.ms);
    out.cpu.push(t.cpu);
  }
  await stopProfile();
} else {
  const open = timed("open", { data });
  if (!("pages" in open.value)) throw new Error("the document did not open");
  (job.warm ?? []).forEach((i, k) => {
    const t = pageRequest(i);
    if (k === 0) out.first = { ms: t.ms, cpu: t.cpu };
  });
  /** @type {number[]} */
  const faults = [];
  out.faults = faults;
  await startProfile();
  for (const i of job.pages ?? []) {
    const r = pageRequest(i);
    out.ms.push(r.ms);
    out.cpu.push(r.cpu);
    faults.push(r.faults);
    if (job.task === "render") out.size = r.size;
    else out.lines = (out.lines ?? 0) + r.lines;
  }
  await stopProfile();
}
process.stdout.write(JSON.stringify(out) + "\n");
