// @ts-check
// The page column: every page laid out at its size in whole device pixels,
// only the pages near the visible area rendered, pages far away freed; zoom by
// steps, typed values, Fit width and Ctrl with the wheel, each rendering
// afresh at the new size; window resizes; and renders that come back after
// the view moved on thrown away. One program per pixel density, the tests
// running in order, each starting from what the one before left.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { Key, startApp, tempDir } from "../support/e2e/harness.mjs";
import { PAGE_COUNT, longPdfBytes, pageSize, slowPdfBytes } from "../support/e2e/view-fixtures.mjs";
import { writeBytes, writeTextPdf } from "../support/pdf/index.mjs";

const run = promisify(execFile);
const CSS_PX = 96 / 72;
/** Pages this far above or below the visible area are rendered. */
const BAND = 600;
/** Layout distances in CSS px. */
const GAP = 14;
const PAD_TOP = 18;
const PAD_BOTTOM = 40;
const FIT_MARGIN = 48;
/** Positions and sizes read from layout may be off by a layout unit (1/64 px). */
const NEAR = 0.05;

const dir = tempDir();
const longPath = writeBytes(dir, "long.pdf", longPdfBytes());
const slowPath = writeBytes(dir, "slow.pdf", slowPdfBytes(3000));
const narrowPath = writeTextPdf(dir, "narrow.pdf", { pages: ["a", "b"], size: [20, 40] });

/**
 * Device pixels of `pt` points at zoom `scale` and density `dpr`.
 * @param {number} pt
 * @param {number} scale
 * @param {number} dpr
 */
function px(pt, scale, dpr) {
  return Math.max(1, Math.round(pt * scale * CSS_PX * dpr));
}

/**
 * The page view as the page shows it: view metrics, state and every page box
 * with its canvases, in CSS px, box positions in the view's scrolled content.
 */
function columnFacts() {
  const S = /** @type {any} */ (window).quiltern.S;
  const view = /** @type {HTMLElement} */ (document.getElementById("view"));
  const column = /** @type {HTMLElement} */ (document.getElementById("pages"));
  const zoom = /** @type {HTMLInputElement} */ (document.getElementById("zoomv"));
  const vr = view.getBoundingClientRect();
  const originY = vr.top + view.clientTop - view.scrollTop;
  const originX = vr.left + view.clientLeft - view.scrollLeft;
  const boxes = [...column.children].map((box) => {
    const r = box.getBoundingClientRect();
    return {
      i: /** @type {HTMLElement} */ (box).dataset.i,
      top: r.top - originY,
      left: r.left - originX,
      width: r.width,
      height: r.height,
      children: box.children.length,
      textLayers: box.querySelectorAll(".textLayer").length,
      canvases: [...box.querySelectorAll("canvas")].map((c) => {
        const cr = c.getBoundingClientRect();
        return { w: c.width, h: c.height, left: cr.left, top: cr.top, cssW: cr.width, cssH: cr.height };
      }),
    };
  });
  const cr = column.getBoundingClientRect();
  return {
    dpr: window.devicePixelRatio || 1,
    innerWidth: window.innerWidth,
    scale: S.scale,
    fit: S.fit,
    gen: S.gen,
    fitActive: document.getElementById("zfit")?.classList.contains("active"),
    order: [...S.order],
    pages: S.pages,
    queue: [...S.queue],
    cachedText: [...S.text.keys()],
    zoom: zoom.value,
    zoomFocused: document.activeElement === zoom,
    scrollTop: view.scrollTop,
    clientHeight: view.clientHeight,
    clientWidth: view.clientWidth,
    scrollWidth: view.scrollWidth,
    column: { top: cr.top - originY, left: cr.left - originX, width: cr.width, height: cr.height },
    boxes,
  };
}

/** @typedef {ReturnType<typeof columnFacts>} Facts */

/**
 * Focuses a field and answers its text and selection; then lets the focus go.
 * @param {string} id
 */
function focusSelects(id) {
  const field = /** @type {HTMLInputElement} */ (document.getElementById(id));
  field.focus();
  const seen = { value: field.value, start: field.selectionStart, end: field.selectionEnd };
  field.blur();
  return seen;
}

/**
 * Which boxes lie in the render band, which lie outside it; boxes within a
 * pixel of its edge count as neither.
 * @param {Facts} f
 */
function band(f) {
  const top = f.scrollTop - BAND;
  const bottom = f.scrollTop + f.clientHeight + BAND;
  /** @type {number[]} */
  const inside = [];
  /** @type {number[]} */
  const outside = [];
  f.boxes.forEach((b, k) => {
    if (b.top < bottom - 1 && b.top + b.height > top + 1) inside.push(k);
    else if (b.top > bottom + 1 || b.top + b.height < top - 1) outside.push(k);
  });
  return { inside, outside };
}

/**
 * Why the page view is not yet settled at zoom `scale`: a box in the band
 * without exactly one canvas of its size and one text layer, a box outside
 * with anything in it, or renders still queued. Empty when settled.
 * @param {Facts} f
 */
function unsettled(f) {
  const problems = [];
  if (f.queue.length) problems.push(`queued ${f.queue}`);
  const { inside, outside } = band(f);
  for (const k of inside) {
    const b = f.boxes[k];
    const page = f.pages[f.order[k]];
    const want = { w: px(page.w, f.scale, f.dpr), h: px(page.h, f.scale, f.dpr) };
    const sizes = b.canvases.map((c) => `${c.w}x${c.h}`);
    if (sizes.length !== 1 || sizes[0] !== `${want.w}x${want.h}`) {
      problems.push(`page ${k + 1} canvases [${sizes}] not [${want.w}x${want.h}]`);
    }
    if (b.textLayers !== 1) problems.push(`page ${k + 1} has ${b.textLayers} text layers`);
  }
  for (const k of outside) {
    if (f.boxes[k].children)
      problems.push(`page ${k + 1} outside the band holds ${f.boxes[k].children} elements`);
  }
  return problems;
}

/**
 * Checks the column's layout at the zoom it reports: one box per page of
 * `order` in order, each the page's size in whole device pixels, 14 px apart,
 * centred, with the column's padding; every canvas on whole device pixels.
 * @param {Facts} f
 */
function assertLayout(f) {
  assert.equal(f.boxes.length, f.order.length);
  let widest = 0;
  f.boxes.forEach((b, k) => {
    const page = f.pages[f.order[k]];
    assert.equal(b.i, String(k));
    const where = `page ${k + 1} at ${f.scale}`;
    assert.ok(Math.abs(b.width * f.dpr - px(page.w, f.scale, f.dpr)) < NEAR, `${where}: width ${b.width}`);
    assert.ok(Math.abs(b.height * f.dpr - px(page.h, f.scale, f.dpr)) < NEAR, `${where}: height ${b.height}`);
    const above = k === 0 ? f.column.top + PAD_TOP : f.boxes[k - 1].top + f.boxes[k - 1].height + GAP;
    assert.ok(Math.abs(b.top - above) < NEAR, `${where}: top ${b.top}, expected ${above}`);
    const centre = f.column.left + f.column.width / 2;
    assert.ok(Math.abs(b.left + b.width / 2 - centre) <= 0.5 + NEAR, `${where}: not centred`);
    for (const c of b.canvases) {
      assert.ok(
        Math.abs(c.left * f.dpr - Math.round(c.left * f.dpr)) < 0.02,
        `${where}: canvas left ${c.left}`,
      );
      assert.ok(Math.abs(c.top * f.dpr - Math.round(c.top * f.dpr)) < 0.02, `${where}: canvas top ${c.top}`);
      assert.ok(
        Math.abs(c.cssW - b.width) < NEAR && Math.abs(c.cssH - b.height) < NEAR,
        `${where}: canvas fills the box`,
      );
    }
    widest = Math.max(widest, b.width);
  });
  const last = f.boxes[f.boxes.length - 1];
  assert.ok(
    Math.abs(f.column.top + f.column.height - (last.top + last.height) - PAD_BOTTOM) < NEAR,
    "padding below",
  );
  assert.ok(
    Math.abs(f.column.width - Math.max(widest, f.clientWidth)) < 1,
    "column as wide as its widest page",
  );
}

describe("page column", () => {
  for (const density of [1, 2]) {
    describe(`at ${density} device pixel${density > 1 ? "s" : ""} per CSS pixel`, () => {
      /** @type {import("../support/e2e/harness.mjs").App} */
      let app;
      before(async () => {
        app = await startApp({ file: longPath, env: { GDK_SCALE: String(density) } });
        await app.waitForDocument("long.pdf");
      });
      after(() => app?.stop());

      const facts = () => app.run(columnFacts);

      /**
       * Waits until the view is settled and answers its facts.
       * @param {string} what
       */
      async function settled(what) {
        try {
          return await app.waitFor(
            async () => {
              const f = await facts();
              return unsettled(f).length ? null : f;
            },
            { message: what },
          );
        } catch (e) {
          throw new Error(`${/** @type {Error} */ (e).message}: ${unsettled(await facts()).join("; ")}`);
        }
      }

      /** The facts when the view is settled, else null. */
      async function settledFacts() {
        const f = await facts();
        return unsettled(f).length ? null : f;
      }

      /** @param {number} top */
      async function scrollTo(top) {
        await app.run((/** @type {number} */ y) => {
          /** @type {HTMLElement} */ (document.getElementById("view")).scrollTop = y;
        }, top);
      }

      test("every page of the order is laid out; only pages near the visible area are rendered, far ones freed", async () => {
        const f = await settled("the first pages rendered");
        assert.equal(f.dpr, density);
        assert.deepEqual(f.order, [...Array(PAGE_COUNT).keys()]);
        assert.deepEqual(
          f.pages,
          f.order.map((i) => pageSize(i)),
        );
        assert.equal(f.scale, 1);
        assertLayout(f);
        const atTop = band(f);
        assert.ok(atTop.inside.includes(0) && atTop.outside.length > PAGE_COUNT / 2, JSON.stringify(atTop));
        await app.run(() => {
          /** @type {any} */ (window).__page1Canvas = document.querySelector(
            '#pages .page[data-i="0"] canvas',
          );
        });

        // Far down, the first pages are freed and keep their size; their text stays cached.
        await scrollTo(f.column.height);
        const down = await settled("the last pages rendered");
        const below = band(down);
        assert.ok(below.outside.includes(0) && below.inside.includes(PAGE_COUNT - 1), JSON.stringify(below));
        assertLayout(down);
        assert.ok(down.cachedText.includes(0), "page 1's text outlives its rendering");
        await app.run(() => {
          const w = /** @type {any} */ (window);
          w.__page1Text = w.quiltern.S.text.get(0);
        });
        // A freed page's canvas let go of its pixels at once, not whenever it is collected.
        assert.deepEqual(
          await app.run(() => {
            const c = /** @type {any} */ (window).__page1Canvas;
            return [c.isConnected, c.width, c.height];
          }),
          [false, 0, 0],
        );

        // In the middle, both ends are empty.
        const middle = f.boxes[15];
        await scrollTo(middle.top);
        const mid = band(await settled("the middle pages rendered"));
        assert.ok(
          mid.outside.includes(0) && mid.outside.includes(PAGE_COUNT - 1) && mid.inside.includes(15),
          JSON.stringify(mid),
        );

        // Back at the top, page 1 is rendered again.
        await scrollTo(0);
        const back = await settled("the first pages rendered again");
        assert.ok(band(back).inside.includes(0));
        const sameText = await app.run(() => {
          const w = /** @type {any} */ (window);
          return w.quiltern.S.text.get(0) === w.__page1Text;
        });
        assert.ok(sameText, "page 1's text was fetched again");
        assert.deepEqual(await app.pageErrors(), []);
      });

      test("zoom by steps, typed values, Ctrl with the wheel and Fit width renders each page at its new size", async () => {
        // Read from the middle of the document: the page at the middle of the view stays there.
        const start = await facts();
        const reading = start.boxes[9];
        await scrollTo(reading.top + reading.height / 2 - start.clientHeight / 2);
        await settled("page 10 in the middle");
        assert.deepEqual(await app.run(focusSelects, "zoomv"), { value: "100%", start: 0, end: 4 });

        /** The page whose box holds the view's middle line, by display position. */
        const pageAtMiddle = (/** @type {Facts} */ f) => {
          const line = f.scrollTop + f.clientHeight / 2;
          return f.boxes.findIndex((b) => b.top - GAP / 2 <= line && line < b.top + b.height + GAP / 2);
        };

        /** @type {{ act: string, zoom: number | "fit" }[]} */
        const steps = [
          { act: "in", zoom: 1.1 },
          { act: "out", zoom: 1 },
          { act: "out", zoom: 0.9 },
          { act: "type 80", zoom: 0.8 },
          { act: "in", zoom: 0.9 },
          { act: "type 80%", zoom: 0.8 },
          { act: "out", zoom: 0.75 },
          { act: "wheel up", zoom: 0.9 },
          { act: "wheel down", zoom: 0.75 },
          { act: "type 5", zoom: 0.1 }, // below the lowest zoom: held at 10%
          { act: "type 20", zoom: 0.2 },
          { act: "out", zoom: 0.2 }, // no step below 20%
          { act: "type abc", zoom: 0.2 }, // not a number: the field shows the zoom again
          { act: "type 0", zoom: 0.2 },
          { act: "type 150%", zoom: 1.5 },
          { act: "type 1.5", zoom: 0.1 }, // a bare number is a percentage too
          { act: "fit", zoom: "fit" },
          { act: "in", zoom: 4 },
          { act: "wheel down", zoom: 3 },
          { act: "type  125", zoom: 1.25 },
        ];
        for (const { act, zoom } of steps) {
          const before = await facts();
          const fitZoom = (before.clientWidth - FIT_MARGIN) / (pageSize(0).w * CSS_PX);
          await zoomBy(act);
          const want = zoom === "fit" ? fitZoom : zoom;
          const f = await settled(`"${act}" to render at ${want}`);
          const where = `after "${act}"`;
          assert.ok(Math.abs(f.scale - want) < 1e-9, `${where}: zoom ${f.scale}, expected ${want}`);
          assert.equal(f.zoom, `${Math.round(want * 100)}%`, where);
          assert.equal(f.fit, zoom === "fit", where);
          assert.equal(f.fitActive, zoom === "fit", where);
          assert.ok(!f.zoomFocused, `${where}: the zoom field keeps the focus`);
          assertLayout(f);
          assert.equal(pageAtMiddle(f), 9, `${where}: the reading position moved`);
          assert.equal(f.innerWidth, start.innerWidth, `${where}: the web view zoomed itself`);
          if (zoom === "fit") {
            // The first page fits; the wider pages further on make the view scroll sideways.
            assert.ok(Math.abs(f.boxes[0].width - (f.clientWidth - FIT_MARGIN)) < 1 / f.dpr + NEAR);
            assert.ok(f.scrollWidth > f.clientWidth, "the view scrolls sideways");
          }
        }
        assert.deepEqual(await app.pageErrors(), []);
      });

      test("a window resize keeps the zoom, or with Fit width on fits the new width", async () => {
        const start = await facts();
        assert.equal(start.fit, false);
        const cases = [
          { size: [800, 640], fit: false },
          { size: [1201, 880], fit: false }, // an odd width puts centred pages half a pixel off
          { fit: true, size: [777, 700] },
          { size: [1200, 880], fit: true },
        ];
        for (const { size, fit } of cases) {
          if (fit && !(await facts()).fit) await app.click("#zfit");
          const before = await facts();
          await resizeWindow(size[0], size[1]);
          const f = await app.waitFor(
            async () => {
              const now = await settledFacts();
              if (!now) return null;
              const fitted = (now.clientWidth - FIT_MARGIN) / (pageSize(0).w * CSS_PX);
              return (
                now.innerWidth === size[0] &&
                Math.abs(now.scale - (fit ? fitted : before.scale)) < 1e-9 &&
                now
              );
            },
            { message: `the view at ${size}, ${fit ? "fitted" : "at the same zoom"}` },
          );
          assert.equal(f.fit, fit);
          assertLayout(f);
          if (!fit) assert.equal(f.gen, before.gen, "pages laid out again without Fit width");
        }
      });

      test("zoom stops at 800%: typed above it, stepped up from it, and Fit width on a very narrow first page", async () => {
        await app.openFromMenu(narrowPath);
        await app.waitForDocument("narrow.pdf");
        for (const { act, fit } of [
          { act: "type 2000", fit: false },
          { act: "in", fit: false },
          { act: "fit", fit: true },
          { act: "in", fit: false }, // a step turns Fit width off even where it can't zoom further
        ]) {
          const gen = await app.run(() => /** @type {any} */ (window).quiltern.S.gen);
          await zoomBy(act);
          const f = await app.waitFor(
            async () => {
              const now = await settledFacts();
              return now && now.gen !== gen && now;
            },
            { message: `"${act}" to lay the pages out again at 800%` },
          );
          assert.equal(f.scale, 8, act);
          assert.equal(f.zoom, "800%", act);
          assert.equal(f.fit, fit, act);
          assert.equal(f.fitActive, fit, act);
          assertLayout(f);
        }
      });

      test("a render that comes back after a zoom or a scroll is thrown away", async () => {
        await app.openFromMenu(slowPath);
        await app.waitForDocument("slow.pdf");
        await settled("the slow document rendered");
        // Every canvas and text layer put into a page box, with the zoom at that moment.
        await app.run(() => {
          const S = /** @type {any} */ (window).quiltern.S;
          /** @type {any[]} */
          const added = [];
          /** @type {any} */ (window).__viewAdded = added;
          new MutationObserver((records) => {
            for (const r of records) {
              for (const node of r.addedNodes) {
                if (!(node instanceof HTMLElement)) continue;
                const box = node.closest(".page");
                const k = box ? Number(/** @type {HTMLElement} */ (box).dataset.i) : -1;
                if (node instanceof HTMLCanvasElement)
                  added.push({ kind: "canvas", k, w: node.width, h: node.height, scale: S.scale });
                for (const layer of node.matches(".textLayer")
                  ? [node]
                  : node.querySelectorAll(".textLayer")) {
                  const span = /** @type {HTMLElement} */ (layer.querySelector("span"));
                  const line = S.text.get(S.order[k])?.lines[0];
                  added.push({
                    kind: "text",
                    k,
                    font: parseFloat(span.style.fontSize),
                    lineH: line?.h,
                    scale: S.scale,
                  });
                }
              }
            }
          }).observe(/** @type {HTMLElement} */ (document.getElementById("pages")), {
            childList: true,
            subtree: true,
          });
        });
        const added = () => app.run(() => /** @type {any[]} */ (/** @type {any} */ (window).__viewAdded));

        // While page 1 is being drawn (wanted, taken from the queue, no canvas yet), zoom again.
        const zoomWhileDrawing = () =>
          app.run(() => {
            const S = /** @type {any} */ (window).quiltern.S;
            const box = document.querySelector('#pages .page[data-i="0"]');
            const drawing = S.shown.has(0) && !S.queue.includes(0) && box && !box.querySelector("canvas");
            if (drawing) /** @type {HTMLElement} */ (document.getElementById("zin")).click();
            return drawing;
          });
        // Several quick steps, then one more while the render of the last is under way.
        await app.run(() => {
          for (let n = 0; n < 2; n++) /** @type {HTMLElement} */ (document.getElementById("zin")).click();
        });
        await app.waitFor(zoomWhileDrawing, { message: "page 1 being drawn at 125%" });
        let f = await settled("page 1 drawn at 150%");
        assert.equal(f.scale, 1.5);
        const page1Canvases = (await added()).filter((a) => a.k === 0 && a.kind === "canvas");
        assert.deepEqual(
          page1Canvases.map((a) => a.scale),
          [1.5],
          "page 1 was drawn once, at 150%",
        );

        // While page 1 is being drawn, scroll it out of the band. Its image may
        // still land in the frame before the band reports the page gone, but
        // never after: the box ends empty.
        await app.click("#zout");
        await app.waitFor(
          () =>
            app.run(() => {
              const S = /** @type {any} */ (window).quiltern.S;
              const box = document.querySelector('#pages .page[data-i="0"]');
              const drawing = S.shown.has(0) && !S.queue.includes(0) && box && !box.querySelector("canvas");
              const view = /** @type {HTMLElement} */ (document.getElementById("view"));
              if (drawing) view.scrollTop = view.scrollHeight;
              return drawing;
            }),
          { message: "page 1 being drawn at 125%" },
        );
        // Page 3 was wanted after page 1 and the engine answers in order: once
        // it is drawn, page 1's image has come back.
        f = await settled("the last page drawn at 125%");
        assert.equal(f.scale, 1.25);
        assert.ok(band(f).outside.includes(0) && band(f).inside.includes(2), JSON.stringify(band(f)));
        assert.equal(f.boxes[0].children, 0, "page 1's late image landed in its freed box");

        for (const a of await added()) {
          const page = f.pages[f.order[a.k]];
          if (a.kind === "canvas") {
            assert.deepEqual(
              [a.w, a.h],
              [px(page.w, a.scale, f.dpr), px(page.h, a.scale, f.dpr)],
              `a stale canvas: ${JSON.stringify(a)}`,
            );
          } else {
            assert.ok(
              Math.abs(a.font - a.lineH * a.scale * CSS_PX) < 0.01,
              `a stale text layer: ${JSON.stringify(a)}`,
            );
          }
        }

        await app.run(() => {
          /** @type {HTMLElement} */ (document.getElementById("view")).scrollTop = 0;
        });
        f = await settled("page 1 drawn again at 125%");
        assert.ok(band(f).inside.includes(0));
        assert.deepEqual(await app.pageErrors(), []);
      });

      /**
       * One zoom action as the user does it: a button, a typed value, Fit
       * width, or Ctrl with the wheel over the view (real X input: the
       * driver's wheel actions carry no modifier keys).
       * @param {string} act
       */
      async function zoomBy(act) {
        if (act === "in") await app.click("#zin");
        else if (act === "out") await app.click("#zout");
        else if (act === "fit") await app.click("#zfit");
        else if (act.startsWith("type ")) {
          const field = await app.find("#zoomv");
          // Focusing selects the text (checked on its own); a click held long
          // enough loses that selection, so select the text again to be sure.
          await field.click();
          await app.press(Key.CONTROL, "a");
          await field.sendKeys(act.slice("type ".length), Key.ENTER);
        } else if (act.startsWith("wheel ")) {
          await ctrlWheel(act === "wheel up" ? 4 : 5);
        } else throw new Error(`no zoom action ${act}`);
      }

      /**
       * Turns the wheel one notch with Ctrl held, over the middle of the view.
       * @param {4 | 5} button X's wheel buttons: 4 away from the user, 5 towards
       */
      async function ctrlWheel(button) {
        const at = await app.run(() => {
          const r = /** @type {HTMLElement} */ (document.getElementById("view")).getBoundingClientRect();
          return {
            x: (r.left + r.width / 2) * devicePixelRatio,
            y: (r.top + r.height / 2) * devicePixelRatio,
          };
        });
        const before = await app.run(() => /** @type {any} */ (window).quiltern.S.gen);
        const win = await windowId();
        await xdotool(
          "mousemove",
          "--window",
          win,
          String(Math.round(at.x)),
          String(Math.round(at.y)),
          "keydown",
          "ctrl",
          "click",
          String(button),
          "keyup",
          "ctrl",
        );
        await app.waitFor(
          async () => (await app.run(() => /** @type {any} */ (window).quiltern.S.gen)) !== before,
          {
            message: "the wheel to zoom",
          },
        );
      }

      /**
       * Resizes the window as a window manager would, to `w` × `h` CSS px.
       * @param {number} w
       * @param {number} h
       */
      async function resizeWindow(w, h) {
        await xdotool("windowsize", await windowId(), String(w * density), String(h * density));
      }

      /** The program's window on the X display. */
      async function windowId() {
        const out = await xdotool("search", "--all", "--onlyvisible", "--pid", String(app.pid), "--name", "");
        return out.trim().split("\n")[0];
      }

      /** @param {...string} args */
      async function xdotool(...args) {
        const { stdout } = await run("xdotool", args, { env: { ...process.env, DISPLAY: app.display } });
        return stdout;
      }
    });
  }
});
