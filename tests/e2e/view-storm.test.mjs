// @ts-check
// Scrolling fast while zooming in and out: renders come back for pages that
// have left the view or for a zoom that is gone, and the pixel buffers travel
// back to the engine once painted. When it settles, every page near the view
// shows its own pixels exactly once at the current zoom, and nothing is blank.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startApp, tempDir } from "../support/e2e/harness.mjs";
import { pdfBytes, writeBytes } from "../support/pdf/index.mjs";

const PAGES = 80;

/**
 * Page i's colour: every page a different, fully saturated fill.
 * @param {number} i
 */
function colour(i) {
  return [(i * 37 + 40) % 256, (i * 91 + 10) % 256, (i * 53 + 200) % 256];
}

const dir = tempDir();
const file = writeBytes(
  dir,
  "colours.pdf",
  pdfBytes(
    Array.from({ length: PAGES }, (_, i) => ({
      box: [0, 0, 300, 400],
      content: `${colour(i)
        .map((c) => (c / 255).toFixed(6))
        .join(" ")} rg 0 0 300 400 re f`,
    })),
  ),
);

/** @type {import("../support/e2e/harness.mjs").App} */
let app;
before(async () => {
  app = await startApp({ file });
  await app.waitForDocument("colours.pdf");
  await app.waitForPageDrawn(0);
});
after(() => app?.stop());

/**
 * The storm, in the page: for `frames` animation frames, the view jumps by a
 * different distance every frame, up and down, and every few frames the zoom
 * changes through the toolbar's buttons.
 * @param {number} frames
 */
async function storm(frames) {
  const view = /** @type {HTMLElement} */ (document.getElementById("view"));
  const zoomIn = /** @type {HTMLButtonElement} */ (document.getElementById("zin"));
  const zoomOut = /** @type {HTMLButtonElement} */ (document.getElementById("zout"));
  for (let f = 0; f < frames; f++) {
    await new Promise((done) => requestAnimationFrame(done));
    const step = ((f * 7919) % 13) - 4; // -4 … 8 screens, mostly down
    view.scrollTop = Math.max(0, view.scrollTop + step * view.clientHeight);
    if (f % 5 === 2) (f % 10 === 2 ? zoomIn : zoomOut).click();
    if (f % 17 === 0) view.scrollTop = 0;
  }
}

/**
 * Every page box near the view, as the page shows it: its canvases, their size
 * against the size the current zoom asks for, and the colour at their centre.
 */
function shownPages() {
  const S = /** @type {any} */ (window).quiltern.S;
  const view = /** @type {HTMLElement} */ (document.getElementById("view"));
  const vr = view.getBoundingClientRect();
  const ratio = devicePixelRatio || 1;
  const px = (/** @type {number} */ pt) => Math.max(1, Math.round(pt * S.scale * (96 / 72) * ratio));
  return [...document.querySelectorAll("#pages .page")]
    .map((box) => {
      const r = box.getBoundingClientRect();
      return { box, near: r.bottom > vr.top - 300 && r.top < vr.bottom + 300 };
    })
    .filter(({ near }) => near)
    .map(({ box }) => {
      const k = Number(/** @type {HTMLElement} */ (box).dataset.i);
      const page = S.pages[S.order[k]];
      const canvases = [...box.querySelectorAll("canvas")];
      const c = canvases[0];
      const centre =
        c && c.width && c.height
          ? [...(c.getContext("2d")?.getImageData(c.width >> 1, c.height >> 1, 1, 1).data ?? [])]
          : null;
      return {
        k,
        src: S.order[k],
        canvases: canvases.length,
        sized: !!c && c.width === px(page.w) && c.height === px(page.h),
        centre,
      };
    });
}

test("after fast scrolling while zooming, every page near the view shows its own pixels once", async () => {
  for (let round = 0; round < 3; round++) {
    await app.run(storm, 60);
    // Settled: every page near the view has one canvas at the current zoom.
    const pages = await app.waitFor(
      async () => {
        const shown = await app.run(shownPages);
        return shown.length && shown.every((p) => p.canvases === 1 && p.sized) ? shown : null;
      },
      { message: "the pages near the view to be drawn at the current zoom" },
    );
    for (const p of pages) {
      const want = [...colour(p.src), 255];
      const off = (p.centre ?? []).some((v, n) => Math.abs(v - want[n]) > 1);
      assert.ok(p.centre && !off, `page ${p.src + 1} shows ${p.centre}, not its own colour ${want}`);
    }
  }
});
