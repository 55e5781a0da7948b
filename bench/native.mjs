// @ts-check
// The native programs the engine is measured against, and how one run of them is
// timed: as a whole process, its output thrown away (sent to /dev/null), with the
// wall-clock time and the CPU time (user + system) that bash's `time` reports to
// the millisecond.

import { spawnSync } from "node:child_process";
import { openSync, readSync, closeSync, rmSync, mkdtempSync } from "node:fs";
import { join } from "node:path";
import { tmpdir } from "node:os";

/**
 * A command line drawing pages first..last of a file into w × h pixels.
 * @typedef {(file: string, first: number, last: number, w: number, h: number) => (string | number)[]} RenderCommand
 */
/**
 * A command line working on pages first..last of a file.
 * @typedef {(file: string, first: number, last: number) => (string | number)[]} PagesCommand
 */

/**
 * Command lines, by tool and task. Pages are 1-based and inclusive, as the tools count them.
 * mutool draw: -D draws the page straight into the pixmap as the engine does (no
 * display list first); -c rgb is the engine's pixmap (RGB, no alpha); -w/-h with -f
 * give exactly the engine's pixel size; -F pnm writes raw pixels, so no PNG encoding
 * is timed. pdftoppm: -scale-to-x/-y give the same pixel size; with no output name it
 * writes raw PPM to standard output.
 */
export const NATIVE = {
  render: {
    /** @type {RenderCommand} */
    mutool: (file, first, last, w, h) => [
      "mutool",
      "draw",
      "-q",
      "-D",
      "-c",
      "rgb",
      "-w",
      w,
      "-h",
      h,
      "-f",
      "-F",
      "pnm",
      "-o",
      "/dev/null",
      file,
      `${first}-${last}`,
    ],
    /** @type {RenderCommand} */
    pdftoppm: (file, first, last, w, h) => [
      "pdftoppm",
      "-f",
      first,
      "-l",
      last,
      "-scale-to-x",
      w,
      "-scale-to-y",
      h,
      file,
    ],
  },
  text: {
    /** @type {PagesCommand} */
    mutool: (file, first, last) => [
      "mutool",
      "draw",
      "-q",
      "-F",
      "txt",
      "-o",
      "/dev/null",
      file,
      `${first}-${last}`,
    ],
    /** @type {PagesCommand} */
    pdftotext: (file, first, last) => ["pdftotext", "-f", first, "-l", last, file, "-"],
  },
  open: {
    /** @param {string} file */
    mutool: (file) => ["mutool", "pages", file],
    /** @param {string} file @param {number} pages */
    pdfinfo: (file, pages) => ["pdfinfo", "-f", 1, "-l", pages, file],
  },
};

/**
 * Runs a command once as a whole process and answers its times in milliseconds.
 * @param {(string | number)[]} argv
 * @returns {{ wall: number, cpu: number }}
 */
export function timeCommand(argv) {
  const script = 'TIMEFORMAT="%3R %3U %3S"; time "$@" >/dev/null 2>/dev/null';
  const r = spawnSync("bash", ["-c", script, "bash", ...argv.map(String)], { encoding: "utf8" });
  if (r.status !== 0) throw new Error(`${argv.join(" ")} failed (exit ${r.status}): ${r.stderr}`);
  const line = r.stderr.trim().split("\n").pop() ?? "";
  const [real, user, sys] = line.split(" ").map(Number);
  if (![real, user, sys].every(Number.isFinite))
    throw new Error(`cannot read the time of ${argv[0]}: ${r.stderr}`);
  return { wall: real * 1000, cpu: (user + sys) * 1000 };
}

/**
 * The width and height in a PPM file's header.
 * @param {string} path
 */
function ppmSize(path) {
  const fd = openSync(path, "r");
  const head = Buffer.alloc(64);
  readSync(fd, head, 0, 64, 0);
  closeSync(fd);
  const m = /^P6\s+(\d+)\s+(\d+)\s/.exec(head.toString("latin1"));
  if (!m) throw new Error(`${path} is not a PPM file`);
  return `${m[1]}x${m[2]}`;
}

/**
 * The pixel size each native tool draws page 1 at, with the options the timing uses,
 * so the table can show that all three drew the same pixels.
 * @param {string} file
 * @param {number} w
 * @param {number} h
 * @returns {Record<string, string>}
 */
export function nativeSizes(file, w, h) {
  const dir = mkdtempSync(join(tmpdir(), "bench-size-"));
  try {
    const mutool = NATIVE.render.mutool(file, 1, 1, w, h).map(String);
    mutool[mutool.indexOf("/dev/null")] = join(dir, "m.ppm");
    run(mutool);
    const pdftoppm = [...NATIVE.render.pdftoppm(file, 1, 1, w, h).map(String), "-singlefile", join(dir, "p")];
    run(pdftoppm);
    return { mutool: ppmSize(join(dir, "m.ppm")), pdftoppm: ppmSize(join(dir, "p.ppm")) };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** @param {string[]} argv */
function run(argv) {
  const r = spawnSync(argv[0], argv.slice(1), { encoding: "utf8" });
  if (r.status !== 0) throw new Error(`${argv.join(" ")} failed (exit ${r.status}): ${r.stderr}`);
}

/** Versions of the native tools, for the table's header. */
export function nativeVersions() {
  /** @param {string[]} argv the first line of its output that names a version */
  const first = (argv) => {
    const r = spawnSync(argv[0], argv.slice(1), { encoding: "utf8" });
    return (
      `${r.stdout}${r.stderr}`
        .split("\n")
        .find((l) => /version/i.test(l))
        ?.trim() ?? "?"
    );
  };
  return { mutool: first(["mutool", "-v"]), poppler: first(["pdftoppm", "-v"]) };
}
