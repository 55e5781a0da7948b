// @ts-check
// The benchmark's "window" part: the real program under Xvfb on each bench
// document, timed from the start of its process: the engine ready, the first
// page painted, the pages in view painted again after a zoom to 200 %, and
// while scrolling 100 pages the longest task on the page's main thread and the
// frames that took over 50 ms. Beside it, in the same runs and alternating,
// the same document in PDF.js (pdfjs-dist's PDFViewer) in a web view of the
// same engine with the same settings (bench/peer-shell.py), measured by the
// same code in its page.
//
// bench.mjs calls `windowRows()` and `windowMarkdown()`. Needs the built
// program (build/quiltern, or QUILTERN_BIN), the end-to-end tools (Xvfb,
// WebKitWebDriver) and Python's GObject bindings for WebKit2 4.1.

import { spawn } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { loadavg } from "node:os";
import { extname, join, resolve } from "node:path";
import { DOCS, DOC_DIR } from "./config.mjs";
import { median } from "./stats.mjs";

const here = new URL(".", import.meta.url).pathname;
const ROOT = resolve(here, "..");
const PDFJS = join(ROOT, "node_modules/pdfjs-dist");
/** Runs per document and viewer (medians are reported). */
const RUNS = Number(process.env.BENCH_WINDOW_RUNS ?? 3);
/** Pages scrolled, at this many pages a second (a brisk, steady scroll). */
const SCROLL_PAGES = 100;
const PAGES_PER_SECOND = 20;
/** A frame or task longer than this is a visible stall. */
const SLOW_MS = 50;
/**
 * BENCH_WINDOW_BASELINE=path/to/quiltern adds another build of the program
 * (an earlier commit, say) to the same runs, for a before and after.
 */
const BASELINE = process.env.BENCH_WINDOW_BASELINE;
/** @type {("quiltern" | "baseline" | "pdfjs")[]} */
const VIEWERS = BASELINE ? ["quiltern", "baseline", "pdfjs"] : ["quiltern", "pdfjs"];
const VIEWER_NAMES = { quiltern: "Quiltern", baseline: "Quiltern, baseline build", pdfjs: "PDF.js" };
/** Give up on one run after this long. */
const RUN_TIMEOUT = 180000;

/**
 * @typedef {object} WindowRun
 * @property {number} navigation ms from process start to the page's time origin
 * @property {number} engine ms from process start to the engine ready (PDF.js: the document loaded)
 * @property {number} firstPage ms from process start to the first page painted
 * @property {number} zoom ms from the zoom to 200 % to the pages in view painted again
 * @property {ScrollFigures} scroll
 */

/**
 * @typedef {object} ScrollFigures
 * @property {number | null} longTask longest task seen by the long-task observer, null when unsupported
 * @property {number} longestGap longest time the main thread ran no posted timer callback
 * @property {number} frames frames during the scroll
 * @property {number} slowFrames frames that took over 50 ms
 * @property {number} longestFrame
 * @property {number} seconds how long the scroll took
 * @property {number} settle ms after the scroll until the pages in view were painted
 */

/**
 * Installed in the page of either viewer (self-contained: it is sent as source):
 * the zoom and the scroll, measured alike.
 * @param {"quiltern" | "pdfjs"} viewer
 * @param {{ pages: number, pagesPerSecond: number, slow: number }} scrollJob
 */
function installProbe(viewer, scrollJob) {
  const w = /** @type {any} */ (window);
  if (w.__bench) return;
  const frame = () => new Promise((done) => requestAnimationFrame(done));
  /** The start of the frame after the one that showed what is in the page now. */
  const painted = async () => {
    await frame();
    await frame();
    return performance.now();
  };
  const scroller = () =>
    /** @type {HTMLElement} */ (document.getElementById(viewer === "quiltern" ? "view" : "viewerContainer"));
  const boxes = () =>
    /** @type {HTMLElement[]} */ ([
      ...document.querySelectorAll(viewer === "quiltern" ? "#pages .page" : "#viewer .page"),
    ]);
  const visible = () => {
    const r = scroller().getBoundingClientRect();
    return boxes().filter((b) => {
      const q = b.getBoundingClientRect();
      return q.bottom > r.top && q.top < r.bottom && q.right > r.left && q.left < r.right;
    });
  };
  /** The box shows its page at the zoom now asked for. */
  const drawn = (/** @type {HTMLElement} */ box) => {
    if (viewer === "quiltern") {
      const canvas = box.querySelector(":scope > canvas");
      return (
        canvas instanceof HTMLCanvasElement &&
        Math.abs(canvas.width / devicePixelRatio - parseFloat(box.style.width)) < 1
      );
    }
    const pdfViewer = w.__peer.viewer;
    const view = pdfViewer.getPageView(Number(box.dataset.pageNumber) - 1);
    return view.renderingState === 3 && Math.abs(view.scale - pdfViewer.currentScale) < 1e-6;
  };
  const allDrawn = () => {
    const shown = visible();
    return shown.length > 0 && shown.every(drawn);
  };
  const until = async (/** @type {() => boolean} */ check) => {
    const t = performance.now();
    while (!check()) {
      if (performance.now() - t > 120000) throw new Error("the pages in view were not drawn within 120 s");
      await frame();
    }
  };

  /** @param {number} scale */
  async function zoom(scale) {
    const t0 = performance.now();
    if (viewer === "quiltern") {
      const field = /** @type {HTMLInputElement} */ (document.getElementById("zoomv"));
      field.value = `${Math.round(scale * 100)}%`;
      field.dispatchEvent(new Event("change"));
    } else {
      w.__peer.viewer.currentScale = scale;
    }
    await until(allDrawn);
    return (await painted()) - t0;
  }

  /**
   * Scrolls down `pages` pages at a steady speed, one step per frame as
   * smooth scrolling does, and waits until the pages in view are painted.
   */
  async function scroll() {
    await until(allDrawn);
    const area = scroller();
    const [a, b] = boxes();
    const pitch = b.getBoundingClientRect().top - a.getBoundingClientRect().top;
    const distance = pitch * scrollJob.pages;
    const from = area.scrollTop;
    let longTask = /** @type {number | null} */ (null);
    /** @type {PerformanceObserver | undefined} */
    let observer;
    if (PerformanceObserver.supportedEntryTypes?.includes("longtask")) {
      longTask = 0;
      observer = new PerformanceObserver((list) => {
        for (const e of list.getEntries()) longTask = Math.max(/** @type {number} */ (longTask), e.duration);
      });
      observer.observe({ type: "longtask" });
    }
    // The probe: a timer callback posted again each time it runs; the longest
    // wait between two of them is the longest the main thread was busy with
    // something else (tasks, style, layout and painting of a frame).
    let last = performance.now();
    let longestGap = 0;
    let probing = true;
    const tick = () => {
      const now = performance.now();
      longestGap = Math.max(longestGap, now - last);
      last = now;
      if (probing) setTimeout(tick, 0);
    };
    setTimeout(tick, 0);
    /** @type {number[]} */
    const frames = [];
    const t0 = performance.now();
    await new Promise((done) => {
      let previous = 0;
      const step = (/** @type {number} */ t) => {
        if (previous) frames.push(t - previous);
        previous = t;
        const at = Math.min(distance, (Math.max(0, t - t0) * pitch * scrollJob.pagesPerSecond) / 1000);
        area.scrollTop = from + at;
        if (at >= distance) done(undefined);
        else requestAnimationFrame(step);
      };
      requestAnimationFrame(step);
    });
    const scrolled = performance.now();
    await until(allDrawn);
    const settle = (await painted()) - scrolled;
    probing = false;
    observer?.disconnect();
    return {
      longTask,
      longestGap,
      frames: frames.length,
      slowFrames: frames.filter((f) => f > scrollJob.slow).length,
      longestFrame: Math.max(0, ...frames),
      seconds: (scrolled - t0) / 1000,
      settle,
    };
  }

  w.__bench = {
    zoom,
    scroll,
    longTaskSupported: !!PerformanceObserver.supportedEntryTypes?.includes("longtask"),
  };
}

const SCROLL_JOB = { pages: SCROLL_PAGES, pagesPerSecond: PAGES_PER_SECOND, slow: SLOW_MS };

/**
 * When a process started, in epoch milliseconds: its start in clock ticks
 * since boot (/proc/PID/stat) placed on the wall clock through /proc/uptime,
 * both counted from boot (suspend included); to about 10 ms.
 * @param {number} pid
 */
export function processStart(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  // Fields after the command name in brackets; starttime is field 22.
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  const ticks = Number(fields[22 - 3]);
  const TICKS_PER_SECOND = 100;
  // /proc/uptime counts hundredths of a second, cut off: the boot instant is
  // within [late - 10, early] of the samples' estimates.
  let early = Infinity;
  let late = -Infinity;
  const t = Date.now();
  while (Date.now() - t < 30) {
    const now = Date.now();
    const up = Number(readFileSync("/proc/uptime", "utf8").split(" ")[0]) * 1000;
    early = Math.min(early, now - up);
    late = Math.max(late, now - up);
  }
  const boot = (late - 10 + early) / 2;
  return boot + (ticks / TICKS_PER_SECOND) * 1000 + 5;
}

/** The page's marks as epoch milliseconds. */
function readMarks() {
  /** @type {Record<string, number>} */
  const marks = {};
  for (const m of performance.getEntriesByType("mark")) marks[m.name] = performance.timeOrigin + m.startTime;
  return { origin: performance.timeOrigin, marks };
}

/**
 * One run of the program on a file.
 * @param {string} file
 * @param {string} [program] another build of the program than QUILTERN_BIN
 * @returns {Promise<WindowRun & { longTaskSupported: boolean }>}
 */
async function programRun(file, program) {
  const { startApp, waitFor } = await import("../tests/support/e2e/harness.mjs");
  const app = await startApp({ file, ...(program ? { program } : {}) });
  try {
    const start = processStart(app.pid);
    await waitFor(
      () => app.run(() => performance.getEntriesByName("quiltern:first-page-painted").length > 0),
      {
        timeout: 60000,
        message: "the first page painted",
      },
    );
    const { origin, marks } = await app.run(readMarks);
    await app.run(installProbe, "quiltern", SCROLL_JOB);
    const scroll = await app.run(() => /** @type {any} */ (window).__bench.scroll());
    const zoom = await app.run(() => /** @type {any} */ (window).__bench.zoom(2));
    const longTaskSupported = await app.run(() => /** @type {any} */ (window).__bench.longTaskSupported);
    return {
      navigation: origin - start,
      engine: marks["quiltern:engine-ready"] - start,
      firstPage: marks["quiltern:first-page-painted"] - start,
      zoom,
      scroll,
      longTaskSupported,
    };
  } finally {
    await app.stop();
  }
}

/** The peer's page: PDF.js's own viewer component on the document, driven by the same probe. */
function peerPage() {
  return `<!doctype html>
<html><head><meta charset="utf-8">
<link rel="stylesheet" href="/pdfjs/web/pdf_viewer.css">
<style>html, body { margin: 0; height: 100%; } #viewerContainer { position: absolute; inset: 0; overflow: auto; }</style>
</head><body>
<div id="viewerContainer"><div id="viewer" class="pdfViewer"></div></div>
<script type="module">
const report = (what) => fetch("/report", { method: "POST", body: JSON.stringify(what) });
try {
  const pdfjsLib = await import("/pdfjs/build/pdf.mjs");
  globalThis.pdfjsLib = pdfjsLib;
  const { EventBus, PDFLinkService, PDFViewer } = await import("/pdfjs/web/pdf_viewer.mjs");
  pdfjsLib.GlobalWorkerOptions.workerSrc = "/pdfjs/build/pdf.worker.mjs";
  const eventBus = new EventBus();
  const linkService = new PDFLinkService({ eventBus });
  const container = document.getElementById("viewerContainer");
  const viewer = new PDFViewer({ container, eventBus, linkService });
  linkService.setViewer(viewer);
  window.__peer = { viewer };
  const installProbe = ${installProbe.toString()};
  installProbe("pdfjs", ${JSON.stringify(SCROLL_JOB)});
  eventBus.on("pagesinit", () => { viewer.currentScale = 1; });
  const firstPainted = new Promise((done) => {
    const onRendered = (e) => {
      if (e.pageNumber !== 1) return;
      eventBus.off("pagerendered", onRendered);
      performance.mark("peer:first-page");
      requestAnimationFrame(() => requestAnimationFrame(() => { performance.mark("peer:first-page-painted"); done(); }));
    };
    eventBus.on("pagerendered", onRendered);
  });
  const doc = await pdfjsLib.getDocument({
    url: "/doc.pdf",
    cMapUrl: "/pdfjs/cmaps/",
    standardFontDataUrl: "/pdfjs/standard_fonts/",
    wasmUrl: "/pdfjs/wasm/",
    iccUrl: "/pdfjs/iccs/",
  }).promise;
  performance.mark("peer:engine-ready");
  viewer.setDocument(doc);
  linkService.setDocument(doc);
  await firstPainted;
  const scroll = await window.__bench.scroll();
  const zoom = await window.__bench.zoom(2);
  const marks = {};
  for (const m of performance.getEntriesByType("mark")) marks[m.name] = performance.timeOrigin + m.startTime;
  await report({ origin: performance.timeOrigin, marks, scroll, zoom, version: pdfjsLib.version });
} catch (e) {
  await report({ error: String(e && e.stack || e) });
}
</script></body></html>`;
}

const TYPES = {
  ".mjs": "text/javascript",
  ".js": "text/javascript",
  ".css": "text/css",
  ".wasm": "application/wasm",
  ".svg": "image/svg+xml",
  ".pdf": "application/pdf",
  ".html": "text/html",
};

/**
 * The peer's local server: the page, pdfjs-dist's files, the document, and
 * /report where the page posts its figures.
 */
function peerServer() {
  /** @type {string} */
  let file = "";
  /** @type {((value: any) => void) | null} */
  let onReport = null;
  const server = createServer((req, res) => {
    const url = new URL(req.url ?? "/", "http://x");
    if (req.method === "POST" && url.pathname === "/report") {
      let body = "";
      req.on("data", (d) => (body += d));
      req.on("end", () => {
        res.end("ok");
        onReport?.(JSON.parse(body));
      });
      return;
    }
    /** @type {string | null} */
    let path = null;
    if (url.pathname === "/") {
      res.writeHead(200, { "content-type": "text/html" });
      res.end(peerPage());
      return;
    }
    if (url.pathname === "/doc.pdf") path = file;
    else if (url.pathname.startsWith("/pdfjs/") && !url.pathname.includes("..")) {
      path = join(PDFJS, url.pathname.slice("/pdfjs/".length));
    }
    if (!path || !existsSync(path)) {
      res.writeHead(404);
      res.end();
      return;
    }
    const type = TYPES[/** @type {keyof typeof TYPES} */ (extname(path))] ?? "application/octet-stream";
    res.writeHead(200, { "content-type": type });
    res.end(readFileSync(path));
  });
  return {
    /** @returns {Promise<number>} */
    listen: () =>
      new Promise((done) =>
        server.listen(0, "127.0.0.1", () =>
          done(/** @type {import("node:net").AddressInfo} */ (server.address()).port),
        ),
      ),
    /** @param {string} path */
    serve(path) {
      file = path;
      return new Promise((done) => (onReport = done));
    },
    close: () => new Promise((done) => server.close(done)),
  };
}

/**
 * One run of the peer on a file.
 * @param {ReturnType<typeof peerServer>} server
 * @param {number} port
 * @param {string} file
 * @returns {Promise<WindowRun & { version: string }>}
 */
async function peerRun(server, port, file) {
  const { privateDisplay } = await import("../tests/support/e2e/display.mjs");
  const { signalGroup, releaseGroup, watchGroup, tempDir, removeDir } =
    await import("../tests/support/e2e/cleanup.mjs");
  const home = tempDir("quiltern-peer-");
  const reported = server.serve(file);
  const shell = spawn("/usr/bin/python3", [join(here, "peer-shell.py"), `http://127.0.0.1:${port}/`], {
    detached: true,
    stdio: ["ignore", "ignore", "pipe"],
    env: {
      ...process.env,
      DISPLAY: await privateDisplay(),
      WAYLAND_DISPLAY: undefined,
      GDK_BACKEND: "x11",
      XDG_DATA_HOME: join(home, "data"),
      XDG_CACHE_HOME: join(home, "cache"),
      NO_AT_BRIDGE: "1",
      DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS ?? `unix:path=${join(home, "no-bus")}`,
    },
  });
  const pid = /** @type {number} */ (shell.pid);
  watchGroup(pid);
  let errors = "";
  shell.stderr?.on("data", (d) => (errors += d));
  try {
    const start = processStart(pid);
    /** @type {ReturnType<typeof setTimeout> | undefined} */
    let timer;
    const r = await Promise.race([
      reported,
      new Promise((_, fail) => {
        shell.on("exit", (code) => fail(new Error(`the peer's window ended (${code}): ${errors.trim()}`)));
        timer = setTimeout(() => fail(new Error("the peer reported nothing within 180 s")), RUN_TIMEOUT);
      }),
    ]).finally(() => clearTimeout(timer));
    if (r.error) throw new Error(`the peer failed: ${r.error}`);
    return {
      navigation: r.origin - start,
      engine: r.marks["peer:engine-ready"] - start,
      firstPage: r.marks["peer:first-page-painted"] - start,
      zoom: r.zoom,
      scroll: r.scroll,
      version: r.version,
    };
  } finally {
    signalGroup(pid, "SIGKILL");
    releaseGroup(pid);
    removeDir(home);
  }
}

/** @param {number[]} xs */
const mid = (xs) => median(xs);

/**
 * Medians of a viewer's runs.
 * @param {WindowRun[]} runs
 */
function summary(runs) {
  return {
    navigation: mid(runs.map((r) => r.navigation)),
    engine: mid(runs.map((r) => r.engine)),
    firstPage: mid(runs.map((r) => r.firstPage)),
    zoom: mid(runs.map((r) => r.zoom)),
    longTask: runs.some((r) => r.scroll.longTask === null)
      ? null
      : mid(runs.map((r) => /** @type {number} */ (r.scroll.longTask))),
    longestGap: mid(runs.map((r) => r.scroll.longestGap)),
    slowFrames: mid(runs.map((r) => r.scroll.slowFrames)),
    frames: mid(runs.map((r) => r.scroll.frames)),
    longestFrame: mid(runs.map((r) => r.scroll.longestFrame)),
    settle: mid(runs.map((r) => r.scroll.settle)),
    runs,
  };
}

export async function windowRows() {
  process.env.QUILTERN_BIN ??= resolve(ROOT, "build/quiltern");
  if (!existsSync(process.env.QUILTERN_BIN))
    return { skipped: `${process.env.QUILTERN_BIN} is not built (make build)` };
  const loadBefore = loadavg()[0];
  const server = peerServer();
  const port = await server.listen();
  /** @type {string | undefined} */
  let version;
  let longTaskSupported = false;
  const rows = [];
  try {
    const names = process.env.BENCH_WINDOW_DOCS?.split(",");
    for (const doc of DOCS.filter((d) => !names || names.includes(d.name))) {
      const file = join(DOC_DIR, `${doc.name}.pdf`);
      /** @type {Record<string, WindowRun[]>} */
      const runs = Object.fromEntries(VIEWERS.map((v) => [v, []]));
      /** @type {Record<string, string>} */
      const failed = {};
      for (let r = 0; r < RUNS; r++) {
        // The viewers in turn, the order rotating from run to run.
        for (let k = 0; k < VIEWERS.length; k++) {
          const viewer = VIEWERS[(k + r) % VIEWERS.length];
          if (failed[viewer]) continue;
          try {
            if (viewer === "pdfjs") {
              const run = await peerRun(server, port, file);
              version = run.version;
              runs.pdfjs.push(run);
            } else {
              const run = await programRun(file, viewer === "baseline" ? BASELINE : undefined);
              longTaskSupported = run.longTaskSupported;
              runs[viewer].push(run);
            }
          } catch (e) {
            failed[viewer] = e instanceof Error ? e.message : String(e);
          }
        }
      }
      rows.push({
        doc: doc.name,
        viewers: Object.fromEntries(
          VIEWERS.map((v) => [v, failed[v] ? { error: failed[v] } : summary(runs[v])]),
        ),
      });
      console.error(`window ${doc.name}: done`);
    }
  } finally {
    await server.close();
  }
  return {
    load: [loadBefore, loadavg()[0]],
    runs: RUNS,
    scrollPages: SCROLL_PAGES,
    pagesPerSecond: PAGES_PER_SECOND,
    pdfjs: version,
    longTaskSupported,
    rows,
  };
}

/** @param {number | null | undefined} ms */
const ms = (ms) =>
  ms === null || ms === undefined ? "–" : ms >= 100 ? String(Math.round(ms)) : ms.toFixed(1);

/**
 * @param {Awaited<ReturnType<typeof windowRows>> | null} result
 */
export function windowMarkdown(result) {
  if (!result) return "";
  if ("skipped" in result) return `\n## window\n\nSkipped: ${result.skipped}\n`;
  const lines = [
    "",
    "## window: the real program against PDF.js in the same web view",
    "",
    `Milliseconds, medians of ${result.runs} runs (load average ${result.load.map((l) => l.toFixed(1)).join(" before, ")} after). ` +
      `Page loaded (the page's time origin), engine ready and first page painted count from the start of the viewer's process; ` +
      `the zoom from the zoom until the pages in view are painted at 200 %. PDF.js ${result.pdfjs ?? "?"} ` +
      `(pdfjs-dist's PDFViewer) in a WebKitGTK 4.1 window with the program's web view settings. ` +
      `Scroll: ${result.scrollPages} pages at ${result.pagesPerSecond} pages a second at 100 %. ` +
      `Long-task timing (PerformanceObserver "longtask"): ${result.longTaskSupported ? "supported" : "not supported by this web view; the longest task is the longest wait between two runs of a timer callback posted again each time it runs"}.`,
    "",
    "| document | viewer | page loaded | engine ready | first page painted | zoom 200 % repainted | longest task while scrolling | frames > 50 ms (of all) | longest frame | drawn after the scroll |",
    "|---|---|---|---|---|---|---|---|---|---|",
  ];
  for (const row of result.rows) {
    for (const [viewer, f] of Object.entries(row.viewers)) {
      const name = VIEWER_NAMES[/** @type {keyof typeof VIEWER_NAMES} */ (viewer)];
      if ("error" in f) {
        lines.push(`| ${row.doc} | ${name} | failed: ${f.error.split("\n")[0]} | | | | | | | |`);
        continue;
      }
      const task = f.longTask === null ? ms(f.longestGap) : ms(f.longTask);
      lines.push(
        `| ${row.doc} | ${name} | ${ms(f.navigation)} | ${ms(f.engine)} | ${ms(f.firstPage)} | ${ms(f.zoom)} | ${task} | ${f.slowFrames} (${f.frames}) | ${ms(f.longestFrame)} | ${ms(f.settle)} |`,
      );
    }
  }
  lines.push(
    "",
    "PDF.js's \"engine ready\" is its document loaded (worker started and the file's structure read).",
    "",
  );
  return lines.join("\n");
}
