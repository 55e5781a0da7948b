// @ts-check
// The benchmark's "print" part: in the real program, the time from Ctrl+P to
// the moment the printable PDF is handed to the host's print dialog, for an
// 8 MB scanned file, as loaded and after a change (the printable bytes are
// built at the key press either way).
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
    /** @type {number[]} */ const asLoaded = [];
    /** @type {number[]} */ const changed = [];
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
    for (let run = 0; run < RUNS; run++) {
      asLoaded.push(await print());
      // A change: the pages in another order.
      await app.run(() => {
        const q = /** @type {any} */ (window).quiltern;
        q.commit([1, 0, ...q.S.order.slice(2)]);
      });
      changed.push(await print());
      await app.run(() => /** @type {any} */ (window).quiltern.undo());
      await waitFor(() => app.run(() => /** @type {any} */ (window).quiltern.S.undo.length === 0), {
        message: "the undo",
      });
    }
    return {
      mb: statSync(file).size / 1e6,
      pages: PRINT_PAGES,
      asLoaded: median(asLoaded),
      changed: median(changed),
      all: { asLoaded, changed },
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
    `The real program on a ${P.mb.toFixed(1)} MB file of ${P.pages} scanned pages: milliseconds from the Ctrl+P key event in the page until the printable PDF leaves for the host's print dialog (wall-clock, medians of ${RUNS} runs). The printable bytes are built at the key press (while "Opening the print dialog…" shows) and let go of once the host has them: "as loaded" prints the document as opened, "after a change" with two pages swapped.`,
    "",
    "| file | as loaded | after a change |",
    "|---|---|---|",
    `| ${P.mb.toFixed(1)} MB, ${P.pages} pages | ${P.asLoaded.toFixed(0)} ms | ${P.changed.toFixed(0)} ms |`,
    "",
  ].join("\n");
}
