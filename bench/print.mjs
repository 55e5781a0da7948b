// @ts-check
// The benchmark's "print" part: in the real program, the time from Ctrl+P to
// the moment the printable PDF is handed to the host's print dialog, for an
// 8 MB scanned file, with the bytes prepared after the load and without
// (after a change, when they must be built on the spot).
//
// bench.mjs calls `printRows()` and `printMarkdown()`. Needs the built
// program (build/quiltern, or QUILTERN_BIN) and the end-to-end tools (Xvfb,
// WebKitWebDriver), which `make deps` installs.

import { existsSync, statSync } from "node:fs";
import { resolve } from "node:path";
import { RUNS } from "./config.mjs";
import { firstPages } from "./save.mjs";
import { median } from "./stats.mjs";

/** Scanned pages kept from the scans document: about 8 MB of page images. */
const PRINT_PAGES = 16;

/** In the page: Ctrl+P, then the milliseconds until the print request leaves for the host. */
function timePrint() {
  const w = /** @type {any} */ (window);
  return new Promise((done, fail) => {
    const original = w.fetch;
    const t0 = performance.now();
    w.fetch = (/** @type {any} */ url, /** @type {any} */ init) => {
      if (String(url).includes("/host/print")) {
        w.fetch = original;
        done(performance.now() - t0);
      }
      return original(url, init);
    };
    setTimeout(() => {
      w.fetch = original;
      fail(new Error("no print request within 60 s"));
    }, 60000);
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "p", ctrlKey: true, bubbles: true }));
  });
}

export async function printRows() {
  process.env.QUILTERN_BIN ??= resolve("build/quiltern");
  if (!existsSync(process.env.QUILTERN_BIN))
    return { skipped: `${process.env.QUILTERN_BIN} is not built (make build)` };
  const { startApp, waitFor } = await import("../tests/support/e2e/harness.mjs");
  // About 8 MB of page images.
  const file = await firstPages("scans", PRINT_PAGES);
  const app = await startApp({ file });
  try {
    await app.waitForDocument(`scans-${PRINT_PAGES}.pdf`);
    /** @type {number[]} */ const prepared = [];
    /** @type {number[]} */ const unprepared = [];
    const idle = () => app.run(() => !document.getElementById("toast")?.classList.contains("show"));
    const print = async () => {
      await app.answerDialogs({ print: "cancel" });
      const ms = await app.run(timePrint);
      await waitFor(async () => (await app.dialogLog()).length > asked++, {
        timeout: 60000,
        message: "the print dialog",
      });
      await waitFor(idle, { timeout: 60000, message: "the print to end" });
      return ms;
    };
    let asked = 0;
    // The bytes are prepared one second after the load; give them time.
    await new Promise((r) => setTimeout(r, 4000));
    for (let run = 0; run < RUNS; run++) {
      prepared.push(await print());
      // A change: the printable bytes must be built on the spot.
      await app.run(() => {
        const q = /** @type {any} */ (window).quiltern;
        q.commit([1, 0, ...q.S.order.slice(2)]);
      });
      unprepared.push(await print());
      await app.run(() => /** @type {any} */ (window).quiltern.undo());
      await waitFor(() => app.run(() => /** @type {any} */ (window).quiltern.S.undo.length === 0), {
        message: "the undo",
      });
      // Pristine again, but the bytes were built after a change: this print builds
      // them for the pristine document, and the next run's first print reuses them.
      await print();
    }
    return {
      mb: statSync(file).size / 1e6,
      pages: PRINT_PAGES,
      prepared: median(prepared),
      unprepared: median(unprepared),
      all: { prepared, unprepared },
    };
  } finally {
    await app.stop();
  }
}

/** @param {any} P */
export function printMarkdown(P) {
  if (!P) return "";
  if (P.skipped) return `\n## print\n\nSkipped: ${P.skipped}.\n`;
  return [
    "",
    "## print: Ctrl+P to the print dialog",
    "",
    `The real program on a ${P.mb.toFixed(1)} MB file of ${P.pages} scanned pages: milliseconds from the Ctrl+P key event in the page until the printable PDF leaves for the host's print dialog (wall-clock, medians of ${RUNS} runs). "Prepared": the document as loaded, its printable bytes built one second after the load. "Built on the spot": after a change, when they are built at the key press.`,
    "",
    "| file | prepared | built on the spot |",
    "|---|---|---|",
    `| ${P.mb.toFixed(1)} MB, ${P.pages} pages | ${P.prepared.toFixed(0)} ms | ${P.unprepared.toFixed(0)} ms |`,
    "",
  ].join("\n");
}
