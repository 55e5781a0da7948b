// @ts-check
// Scrolling fast while zooming in and out: renders come back for pages that
// have left the view or for a zoom that is gone, and the pixel buffers travel
// back to the engine once painted. When it settles, every page near the view
// shows its own pixels exactly once at the current zoom, and nothing is blank.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { Key, startApp, tempDir } from "../support/e2e/harness.mjs";
import { pdfBytes, writeBytes } from "../support/pdf/index.mjs";
import { open } from "../../ui/engine/document.js";
import { render } from "../../ui/engine/render.js";
import { handlerValue } from "../../bench/handler-value.mjs";
import { makeReport } from "../../bench/gen/report.mjs";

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

// A page at 800 % is drawn in tiles, only near the view. Each page is a grid of
// CELLS × CELLS squares, every square of every page in a colour of its own.
const CELLS = 8;
/**
 * @param {number} page
 * @param {number} cx
 * @param {number} cy
 */
function cellColour(page, cx, cy) {
  return [(cx * 31 + page * 7) % 256, (cy * 29 + 30) % 256, ((cx + cy) * 13 + page * 50) % 256];
}
const bigFile = writeBytes(
  dir,
  "grid.pdf",
  pdfBytes(
    Array.from({ length: 3 }, (_, page) => {
      const ops = [];
      for (let cy = 0; cy < CELLS; cy++) {
        for (let cx = 0; cx < CELLS; cx++) {
          const rgb = cellColour(page, cx, cy)
            .map((c) => (c / 255).toFixed(6))
            .join(" ");
          // PDF's y runs upwards: row cy from the top.
          ops.push(`${rgb} rg ${cx * 76.5} ${792 - (cy + 1) * 99} 76.5 99 re f`);
        }
      }
      return { box: [0, 0, 612, 792], content: ops.join("\n") };
    }),
  ),
);

/**
 * In the page: the colour under points spread over the view, read from the
 * canvas or tile under each point, with the cell of the page it should show.
 * @param {number} cells
 */
function underPoints(cells) {
  const S = /** @type {any} */ (window).quiltern.S;
  const view = /** @type {HTMLElement} */ (document.getElementById("view")).getBoundingClientRect();
  const ratio = devicePixelRatio || 1;
  const zoom = S.scale * (96 / 72);
  const points = [];
  for (let a = 1; a < 6; a++) {
    for (let b = 1; b < 6; b++) {
      const x = view.left + (view.width * a) / 6;
      const y = view.top + (view.height * b) / 6;
      const box = /** @type {HTMLElement | null} */ (
        document.elementsFromPoint(x, y).find((e) => e.classList.contains("page")) ?? null
      );
      if (!box) continue;
      const r = box.getBoundingClientRect();
      const k = Number(box.dataset.i);
      const cx = Math.floor((x - r.left) / zoom / 76.5);
      const cy = Math.floor((y - r.top) / zoom / 99);
      // Only the middles of cells: their edges are shaded.
      const fx = ((x - r.left) / zoom / 76.5) % 1;
      const fy = ((y - r.top) / zoom / 99) % 1;
      if (fx < 0.1 || fx > 0.9 || fy < 0.1 || fy > 0.9) continue;
      const canvas = [...box.querySelectorAll("canvas")].find((c) => {
        const cr = c.getBoundingClientRect();
        return x >= cr.left && x < cr.right && y >= cr.top && y < cr.bottom;
      });
      let shown = null;
      if (canvas) {
        const cr = canvas.getBoundingClientRect();
        const px = Math.floor((x - cr.left) * ratio);
        const py = Math.floor((y - cr.top) * ratio);
        shown = [...(canvas.getContext("2d")?.getImageData(px, py, 1, 1).data ?? [])].slice(0, 3);
      }
      points.push({ page: S.order[k], cx, cy, shown });
    }
  }
  return {
    points,
    tiles: document.querySelectorAll(".page > .tiles > canvas").length,
    wholeCanvases: document.querySelectorAll(".page > canvas").length,
    cells,
  };
}

test("at 800 % pages are drawn in tiles near the view, each showing its part of the page", async () => {
  await app.openFromMenu(bigFile);
  await app.waitForDocument("grid.pdf");
  const field = await app.find("#zoomv");
  await field.click();
  await app.press(Key.CONTROL, "a");
  await field.sendKeys("800", Key.ENTER);
  /** @type {[number, number][]} */
  const places = [
    [0, 0],
    [0.5, 0.3],
    [0.9, 0.55],
    [0.2, 0.95],
  ];
  for (const [across, down] of places) {
    await app.run(
      (/** @type {number} */ across, /** @type {number} */ down) => {
        const view = /** @type {HTMLElement} */ (document.getElementById("view"));
        view.scrollLeft = across * (view.scrollWidth - view.clientWidth);
        view.scrollTop = down * (view.scrollHeight - view.clientHeight);
      },
      across,
      down,
    );
    const seen = await app.waitFor(
      async () => {
        const now = await app.run(underPoints, CELLS);
        return now.points.length && now.points.every((p) => p.shown) ? now : null;
      },
      { message: `the tiles under the view at ${across}, ${down} to be drawn` },
    );
    assert.equal(seen.wholeCanvases, 0, "no page is drawn whole at 800 %");
    for (const p of seen.points) {
      const want = cellColour(p.page, p.cx, p.cy);
      assert.ok(
        p.shown?.every((v, n) => Math.abs(v - want[n]) <= 1),
        `page ${p.page + 1}, cell ${p.cx}, ${p.cy} shows ${p.shown}, not ${want}`,
      );
    }
    // Tiles far from the view are let go: a Letter page at 800 % has 63 of them.
    assert.ok(seen.tiles <= 40, `${seen.tiles} tiles held`);
  }
});

/**
 * A page's canvas in the window, read back: its size and an FNV-1a hash of its
 * RGBA pixels (the pixels themselves are too many to send).
 * @param {number} k
 */
function canvasHash(k) {
  const canvas = /** @type {HTMLCanvasElement | null} */ (
    document.querySelector(`#pages .page[data-i="${k}"] > canvas`)
  );
  if (!canvas) return null;
  const data = /** @type {CanvasRenderingContext2D} */ (canvas.getContext("2d")).getImageData(
    0,
    0,
    canvas.width,
    canvas.height,
  ).data;
  let hash = 0x811c9dc5;
  for (let n = 0; n < data.length; n++) hash = Math.imul(hash ^ data[n], 0x01000193) >>> 0;
  return { w: canvas.width, h: canvas.height, hash };
}

/** The same hash of pixels drawn here, in this process's own engine. @param {Uint8Array} data */
function hashOf(data) {
  let hash = 0x811c9dc5;
  for (let n = 0; n < data.length; n++) hash = Math.imul(hash ^ data[n], 0x01000193) >>> 0;
  return hash;
}

test("a page's canvas holds exactly the pixels the engine draws, at 100 % and 200 %", async () => {
  const report = makeReport(3);
  const buffer = report.saveToBuffer("compress");
  const bytes = buffer.asUint8Array().slice();
  buffer.destroy();
  report.destroy();
  const reportFile = writeBytes(dir, "report.pdf", bytes);
  open({ data: bytes });

  await app.openFromMenu(reportFile);
  await app.waitForDocument("report.pdf");
  // Pages 1 and 2 are both in view at 100 %; at 200 % page 1 fills it.
  for (const [zoom, pages] of /** @type {[string, number[]][]} */ ([
    ["100", [0, 1]],
    ["200", [0]],
  ])) {
    const field = await app.find("#zoomv");
    await field.click();
    await app.press(Key.CONTROL, "a");
    await field.sendKeys(zoom, Key.ENTER);
    for (const k of pages) {
      const shown = await app.waitFor(
        async () => {
          const scale = await app.run(() => /** @type {any} */ (window).quiltern.S.scale);
          const seen = scale === Number(zoom) / 100 ? await app.run(canvasHash, k) : null;
          // The canvas of the new zoom, not the old one still shown while it renders.
          return seen && Math.abs(seen.w - (612 * scale * 96) / 72) <= 1 ? seen : null;
        },
        { message: `page ${k + 1} drawn at ${zoom} %` },
      );
      const drawn = handlerValue(render({ i: k, w: shown.w, h: shown.h }));
      assert.equal(
        shown.hash,
        hashOf(drawn.data.subarray(0, shown.w * shown.h * 4)),
        `page ${k + 1} at ${zoom} %`,
      );
    }
  }
});
