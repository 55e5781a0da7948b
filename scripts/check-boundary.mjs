// @ts-check
// The two halves of ui/ meet only in the contract: fails when a module of the
// engine imports one of the window or the other way round, when the window
// imports MuPDF, or when the contract imports either half. Type imports in
// comments count too: they would tie the halves together just the same.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const UI = join(ROOT, "ui");
const SPECIFIER = /(?:\bfrom\s*|\bimport\s*\(\s*|\bimport\s+)["']([^"']+)["']/g;

/** @param {string} dir @returns {string[]} */
function modules(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return modules(path);
    return /\.m?js$/.test(name) ? [path] : [];
  });
}

/** @param {string} path @returns {"engine" | "window" | "contract" | "mupdf" | "other"} */
function sideOf(path) {
  const rel = relative(UI, path);
  if (rel === "protocol.js") return "contract";
  const top = rel.split("/")[0];
  if (top === "engine" || top === "window" || top === "mupdf") return top;
  return "other";
}

/**
 * Which side may import which.
 * @type {Record<"engine" | "window" | "contract", string[]>}
 */
const ALLOWED = {
  engine: ["engine", "contract", "mupdf"],
  window: ["window", "contract"],
  contract: [],
};

const faults = [];
for (const file of [
  join(UI, "protocol.js"),
  ...modules(join(UI, "engine")),
  ...modules(join(UI, "window")),
]) {
  const side = /** @type {"engine" | "window" | "contract"} */ (sideOf(file));
  const text = readFileSync(file, "utf8");
  for (const match of text.matchAll(SPECIFIER)) {
    const spec = match[1];
    const target = spec.startsWith(".") ? sideOf(resolve(dirname(file), spec)) : "other";
    if (!ALLOWED[side].includes(target)) {
      const line = text.slice(0, match.index).split("\n").length;
      faults.push(`${relative(ROOT, file)}:${line}: the ${side} imports ${spec} (${target})`);
    }
  }
}
if (faults.length) {
  console.error(`Imports across the boundary between the engine and the window:\n${faults.join("\n")}`);
  process.exit(1);
}
console.log("boundary: the engine and the window meet only in ui/protocol.js");
