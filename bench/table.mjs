// @ts-check
// The benchmark's results as Markdown tables, with the method in the header.

import { median } from "./stats.mjs";

const GOAL = 1.5;

/**
 * One run of a tool: milliseconds of CPU and wall-clock time, and what else the
 * engine's probe reports: page faults, its first request, the pixel size drawn,
 * lines read, and `pages`: the times of the counted pages (render, text) or the
 * document's page count (open).
 * @typedef {object} Run
 * @property {number} cpu
 * @property {number} wall
 * @property {number} [faults]
 * @property {{ ms: number, cpu: number }} [first]
 * @property {string} [size]
 * @property {number} [lines]
 * @property {number | number[]} [pages]
 */

/**
 * A tool's figure in one row: medians over the runs, with every run; or why the tool failed.
 * @typedef {{ cpu: number, wall: number, runs: Run[] } | { error: string }} Figure
 */

/** @typedef {{ doc: string, zoom: number, pixels: string, sizes: Record<string, string>, engine: Figure, mutool: Figure, pdftoppm: Figure }} RenderRow */
/** @typedef {{ doc: string, engine: Figure, mutool: Figure, pdftotext: Figure }} TextRow */
/** @typedef {{ doc: string, pages: number, mb: number, engine: Figure, mutool: Figure, pdfinfo: Figure }} OpenRow */
/** @typedef {{ label: string, file: string, top: ReturnType<typeof import("./profile-top.mjs").topFunctions> } | { label: string, error: string }} ProfileRow */

/**
 * The machine the benchmark ran on, and what it charges for new memory.
 * @typedef {object} Machine
 * @property {string} cpu
 * @property {string} node
 * @property {string} mupdfjs
 * @property {string} mutool
 * @property {string} poppler
 * @property {number} loadBefore
 * @property {number} [loadAfter]
 * @property {number} [seconds]
 * @property {{ mb: number, freshMs: number, reusedMs: number }} memory
 */

/**
 * The results record of bench.mjs, as far as these tables read it.
 * @typedef {object} Results
 * @property {Machine} machine
 * @property {{ pages: number, warmPages: number, runs: number, openRepeats: number, totalPages: number, docs: typeof import("./config.mjs").DOCS }} settings
 * @property {RenderRow[]} render
 * @property {TextRow[]} text
 * @property {OpenRow[]} open
 * @property {ProfileRow[]} profiles
 */

/**
 * "CPU (wall)" in milliseconds, or why there is no figure.
 * @param {Figure | undefined} t
 */
function cell(t) {
  if (!t) return "–";
  if ("error" in t) return `n/a (${t.error.slice(0, 60)})`;
  return `${fmt(t.cpu)} (${fmt(t.wall)})`;
}

/** @param {number} ms */
function fmt(ms) {
  if (!Number.isFinite(ms)) return "?";
  // A difference of two process times can come out just below zero when there is nothing to time.
  if (ms < 0.05) return "≈0";
  return ms >= 100 ? ms.toFixed(0) : ms >= 10 ? ms.toFixed(1) : ms.toFixed(2);
}

/**
 * How many times the CPU time of `b` the CPU time of `a` is.
 * @param {Figure | undefined} a
 * @param {Figure | undefined} b
 */
function ratio(a, b) {
  if (!a || !b || "error" in a || "error" in b || !(b.cpu > 0)) return "–";
  return `${(a.cpu / b.cpu).toFixed(2)}×`;
}

/**
 * The native figure with the least CPU time among those given.
 * @param {(Figure | undefined)[]} ts
 */
function fastest(...ts) {
  return ts
    .filter(measured)
    .filter((t) => t.cpu > 0)
    .sort((a, b) => a.cpu - b.cpu)[0];
}

/**
 * @param {Figure | undefined} t
 * @returns {t is Extract<Figure, { cpu: number }>}
 */
function measured(t) {
  return t !== undefined && !("error" in t);
}

/**
 * Whether the engine is within GOAL times mutool's CPU time.
 * @param {Figure | undefined} engine
 * @param {Figure | undefined} mutool
 */
function goal(engine, mutool) {
  if (!measured(engine) || !measured(mutool)) return "–";
  return engine.cpu <= GOAL * mutool.cpu ? "yes" : "no";
}

/**
 * A Markdown table.
 * @param {string[]} head
 * @param {string[][]} rows
 */
function table(head, rows) {
  return [
    `| ${head.join(" | ")} |`,
    `|${head.map(() => "---").join("|")}|`,
    ...rows.map((r) => `| ${r.join(" | ")} |`),
  ].join("\n");
}

/** @param {Results} R */
export function markdown(R) {
  const m = R.machine;
  const s = R.settings;
  const out = [];
  out.push("# Engine benchmark: render, text and open against native MuPDF and Poppler", "");
  out.push(
    `Machine: ${m.cpu}; load average ${m.loadBefore.toFixed(2)} before, ${m.loadAfter?.toFixed(2) ?? "?"} after; ${m.seconds} s in all.`,
  );
  out.push(
    `Memory on this machine: writing a new ${m.memory.mb.toFixed(1)} MB buffer (one 200 % reply of the report) takes ${fmt(m.memory.freshMs)} ms, writing it again ${fmt(m.memory.reusedMs)} ms: each render's reply is a new buffer, for which the engine pays up to the first figure (less when V8 hands back memory it has freed; see the page faults below the render table), while the native tools reuse their pixmap memory.`,
  );
  out.push(
    `Engine: MuPDF.js ${m.mupdfjs} (WebAssembly) in Node ${m.node}, the engine's own request handlers. Native: ${m.mutool}; ${m.poppler}.`,
    "",
  );
  out.push("How it is measured:", "");
  out.push(
    `- Every figure is milliseconds of **CPU time (user + system)**, with the **wall-clock time in brackets**, the median of ${s.runs} runs. On a quiet machine the two agree for these single-threaded renderers; on a busy one the CPU time is the steadier figure, and the ratios use it.`,
  );
  out.push(
    `- Native tools are whole processes, so each run times two processes: one over pages 1–${s.pages} and one over page 1 alone. Their difference, divided by ${s.pages - 1}, is the time per page of pages 2–${s.pages} with process start-up, opening the file and page 1 taken out. The runs of the tools alternate, in a rotating order, so a busy spell of the machine hits them alike.`,
  );
  out.push(
    `- The engine runs in a fresh Node process per run: \`open\` (which loads every page), then page 1 and ${s.warmPages - 1} pages after page ${s.pages} untimed (pages that share no content with the counted ones: for maps and scans the distinct pages after them, twice over), so that V8 has compiled the WebAssembly to its optimising tier as in a worker that has been running a while (with fewer, V8's compiling on its helper threads went on during the counted pages and was charged to them), then pages 2–${s.pages} once each, each request timed on its own. Only the message passing of the worker is left out (the pixels are moved, not copied). The first page of a fresh engine is given apart below.`,
  );
  out.push(
    `- Same pages, same pixels: 100 % zoom is 96/72 pixels per point, so the page size in pixels is round(points × 96/72 × zoom); all three draw exactly that many pixels (checked on page 1 of every row: the "pixels" column would say otherwise). mutool draw: \`-D -c rgb -w W -h H -f -F pnm -o /dev/null\` (no display list, RGB without alpha like the engine's pixmap, raw pixels to the null device). pdftoppm: \`-scale-to-x W -scale-to-y H\`, raw PPM to standard output, which goes to /dev/null. No PNG encoding is timed anywhere; the engine's figure includes turning its RGB pixmap into the RGBA buffer it replies with.`,
  );
  out.push(
    `- Documents (made by bench/make-docs.mjs, ${s.totalPages} pages each): ${s.docs.map((d) => `**${d.name}**, ${d.kind}`).join("; ")}.`,
    "",
  );

  out.push("## render: time per page", "");
  out.push(
    table(
      [
        "document",
        "zoom",
        "pixels",
        "engine",
        "mutool draw",
        "pdftoppm",
        "engine ÷ fastest native",
        "engine ÷ mutool",
        `within ${GOAL}× mutool`,
      ],
      R.render.map((r) => {
        const same = Object.values(r.sizes).every((v) => v === r.pixels);
        return [
          r.doc,
          `${r.zoom * 100} %`,
          same ? r.pixels : `${r.pixels} (drawn: ${JSON.stringify(r.sizes)})`,
          cell(r.engine),
          cell(r.mutool),
          cell(r.pdftoppm),
          ratio(r.engine, fastest(r.mutool, r.pdftoppm)),
          ratio(r.engine, r.mutool),
          goal(r.engine, r.mutool),
        ];
      }),
    ),
    "",
  );
  out.push(
    `Minor page faults per page in the engine's counted renders (new memory touched, 4 KB each), median over runs: ${R.render.map((r) => `${r.doc} ${r.zoom * 100} % ${fmt(median(runsOf(r.engine).flatMap((x) => x.faults ?? [])))}`).join(", ")}.`,
    "",
  );
  out.push(
    `The engine's first page in a fresh process (page 1, WebAssembly not yet optimised, fonts not yet loaded), median over runs: ${R.render.map((r) => `${r.doc} ${r.zoom * 100} % ${fmt(median(firsts(r.engine)))} ms`).join(", ")}.`,
    "",
  );

  out.push("## text: time per page", "");
  out.push(
    "The engine's `text` (structured text, lines joined, line records) on pages whose lines are read for the first time; against mutool's text output (`mutool draw -F txt`, the same structured text) and pdftotext, timed like the renders.",
    "",
  );
  out.push(
    table(
      ["document", "engine", "mutool draw -F txt", "pdftotext", "engine ÷ fastest native", "engine ÷ mutool"],
      R.text.map((r) => [
        r.doc,
        cell(r.engine),
        cell(r.mutool),
        cell(r.pdftotext),
        ratio(r.engine, fastest(r.mutool, r.pdftotext)),
        ratio(r.engine, r.mutool),
      ]),
    ),
    "",
  );

  out.push(`## open: ${s.totalPages}-page documents`, "");
  out.push(
    `The engine's \`open\` of the whole file (its \`info\` record loads every page and takes its bounds) in a worker that has opened it before (median of ${s.openRepeats} in each process); its first \`open\` in a fresh process is given apart. For context, not the same work: \`mutool pages\` and \`pdfinfo -l ${s.totalPages}\` list every page's size, timed as whole processes less the same tool on a one-page file.`,
    "",
  );
  out.push(
    table(
      ["document", "size", "engine open", "engine, first open", "mutool pages", "pdfinfo", "engine ÷ mutool"],
      R.open.map((r) => [
        r.doc,
        `${r.mb.toFixed(1)} MB`,
        cell(r.engine),
        measured(r.engine) ? `${fmt(median(firsts(r.engine)))} ms` : "–",
        cell(r.mutool),
        cell(r.pdfinfo),
        ratio(r.engine, r.mutool),
      ]),
    ),
    "",
  );

  out.push("## Where the engine's time goes", "");
  out.push(
    "V8's sampling CPU profiler over the counted requests of one engine process each (after its warm-up, as in the timings): self time by function, the top of each; WebAssembly functions carry MuPDF's C names. The whole profiles are in bench/out/profiles/ (open them in Chrome's DevTools).",
    "",
  );
  for (const p of R.profiles) {
    if ("error" in p) {
      out.push(`- ${p.label}: n/a (${p.error})`);
      continue;
    }
    const top = p.top
      .slice(0, 6)
      .map((f) => `${f.name} ${(f.share * 100).toFixed(0)} %`)
      .join(", ");
    out.push(`- ${p.label}: ${top}`);
  }
  out.push("");
  return out.join("\n");
}

/**
 * The CPU time of the first request in each run of the engine.
 * @param {Figure | undefined} t
 * @returns {number[]}
 */
function firsts(t) {
  return runsOf(t).flatMap((x) => (x.first && Number.isFinite(x.first.cpu) ? [x.first.cpu] : []));
}

/**
 * Every run of a figure; none when the tool failed.
 * @param {Figure | undefined} t
 * @returns {Run[]}
 */
function runsOf(t) {
  return measured(t) ? t.runs : [];
}
