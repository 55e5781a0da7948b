// @ts-check
// Sums a V8 CPU profile (node --cpu-prof) by function, self time, and answers the
// functions that cost the most, with their share of the profile.

import { readFileSync } from "node:fs";

/**
 * The parts of a V8 CPU profile read here: its nodes, and the node of each sample.
 * @typedef {object} CpuProfile
 * @property {{ id: number, callFrame: { functionName: string, url: string, lineNumber: number } }[]} nodes
 * @property {number[]} samples
 * @property {number} startTime microseconds
 * @property {number} endTime
 */

/**
 * @param {string} file a .cpuprofile
 * @param {number} top how many functions to keep
 * @returns {{ name: string, where: string, ms: number, share: number }[]}
 */
export function topFunctions(file, top = 15) {
  /** @type {CpuProfile} */
  const prof = JSON.parse(readFileSync(file, "utf8"));
  const nodes = new Map(prof.nodes.map((n) => [n.id, n]));
  /** @type {Map<string, { name: string, where: string, ms: number }>} */
  const byName = new Map();
  // Each sample stands for an equal share of the profile's span: counting samples is
  // steadier than reading the gaps between them, which a busy machine stretches.
  const per = (prof.endTime - prof.startTime) / 1000 / Math.max(1, prof.samples.length);
  const total = per * prof.samples.length;
  for (const id of prof.samples) {
    const node = nodes.get(id);
    if (!node) throw new Error(`${file}: sample of node ${id}, which the profile lacks`);
    const { functionName, url, lineNumber } = node.callFrame;
    const name = functionName || "(anonymous)";
    const where = url ? `${url.replace(/^.*\/(ui|bench|node_modules)\//, "$1/")}:${lineNumber + 1}` : "";
    const key = `${name}@${where}`;
    const entry = byName.get(key) ?? { name, where, ms: 0 };
    entry.ms += per;
    byName.set(key, entry);
  }
  return [...byName.values()]
    .sort((a, b) => b.ms - a.ms)
    .slice(0, top)
    .map((e) => ({ ...e, share: e.ms / total }));
}

if (import.meta.url === `file://${process.argv[1]}`) {
  for (const f of topFunctions(process.argv[2], Number(process.argv[3] ?? 15))) {
    console.log(
      `${(f.share * 100).toFixed(1).padStart(5)} %  ${f.ms.toFixed(0).padStart(6)} ms  ${f.name}  ${f.where}`,
    );
  }
}
