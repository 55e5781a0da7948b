// @ts-check
// Sign mode as a user works it: the dialog's three tabs with real pointer
// moves, placing, moving and resizing the box, applying and removing it,
// undo and redo, saving, and the signature remembered after a restart.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import * as mupdf from "../../ui/mupdf/mupdf.js";
import { Key, startApp, tempDir, waitFor } from "../support/e2e/harness.mjs";
import { reopen, writeTextPdf } from "../support/pdf/index.mjs";
import { firstBox, movedBox, resizedBox } from "../../ui/window/sign/place.js";

/** @typedef {import("../support/e2e/harness.mjs").App} App */

const CSS_PX = 96 / 72;
// The file printer is named in the user's language; the test names it in English.
const ENV = { LC_ALL: "C.UTF-8", LANGUAGE: "" };

/**
 * A PNG file of `w` × `h` pixels, without alpha, painted by `paint`.
 * @param {string} path
 * @param {number} w
 * @param {number} h
 * @param {(x: number, y: number) => number[]} paint
 */
function writePicture(path, w, h, paint) {
  const pix = new mupdf.Pixmap(mupdf.ColorSpace.DeviceRGB, [0, 0, w, h], false);
  try {
    const pixels = pix.getPixels();
    const stride = pix.getStride();
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) pixels.set(paint(x, y), y * stride + x * 3);
    }
    writeFileSync(path, pix.asPNG());
  } finally {
    pix.destroy();
  }
}

/**
 * Where an element is in the viewport.
 * @param {App} app
 * @param {string} css
 */
function rectOf(app, css) {
  return app.run((/** @type {string} */ sel) => {
    const el = document.querySelector(sel);
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height };
  }, css);
}

/**
 * Presses at `from`, moves through `path` and releases: a real pointer gesture.
 * @param {App} app
 * @param {{ x: number, y: number }} from
 * @param {{ x: number, y: number }[]} path
 */
async function gesture(app, from, path) {
  let a = app.driver
    .actions({ async: true })
    .move({ x: Math.round(from.x), y: Math.round(from.y) })
    .press();
  for (const p of path) a = a.move({ x: Math.round(p.x), y: Math.round(p.y), duration: 60 });
  await a.release().perform();
}

/**
 * The box being placed, in points on its page, or null.
 * @param {App} app
 */
function sigBox(app) {
  return app.run(() => {
    const box = /** @type {HTMLElement | null} */ (document.querySelector(".sigbox"));
    if (!box) return null;
    const z = /** @type {any} */ (window).quiltern.S.scale * (96 / 72);
    const page = /** @type {HTMLElement} */ (box.parentElement);
    return {
      k: Number(page.dataset.i),
      x: box.offsetLeft / z,
      y: box.offsetTop / z,
      w: box.offsetWidth / z,
      h: box.offsetHeight / z,
    };
  });
}

/**
 * How many pixels of the rendered page k, inside the box (points), are dark.
 * @param {App} app
 * @param {number} k
 * @param {{ x: number, y: number, w: number, h: number }} box
 */
function inkIn(app, k, box) {
  return app.run(
    (/** @type {number} */ k, /** @type {any} */ b) => {
      const canvas = /** @type {HTMLCanvasElement | null} */ (
        document.querySelector(`#pages .page[data-i="${k}"] > canvas`)
      );
      if (!canvas) return -1;
      const f = canvas.width / /** @type {any} */ (window).quiltern.S.pages[0].w;
      const ctx = /** @type {CanvasRenderingContext2D} */ (canvas.getContext("2d"));
      const data = ctx.getImageData(
        Math.round(b.x * f),
        Math.round(b.y * f),
        Math.max(1, Math.round(b.w * f)),
        Math.max(1, Math.round(b.h * f)),
      ).data;
      let dark = 0;
      for (let i = 0; i < data.length; i += 4) if (data[i] + data[i + 1] + data[i + 2] < 384) dark++;
      return dark;
    },
    k,
    box,
  );
}

/**
 * The middle of the box's resize handle, in the viewport.
 * @param {App} app
 */
async function handleMiddle(app) {
  const r = /** @type {{ x: number, y: number, w: number, h: number }} */ (await rectOf(app, ".sigHandle"));
  return { x: r.x + r.w / 2, y: r.y + r.h / 2 };
}

/**
 * How many pixels inside the box (points) of page `n` (from 1) of a PDF file
 * are dark, as poppler renders it at one pixel per point.
 * @param {string} file
 * @param {number} n
 * @param {{ x: number, y: number, w: number, h: number }} box
 */
function darkIn(file, n, box) {
  const out = `${file}-page`;
  execFileSync("pdftoppm", ["-r", "72", "-png", "-f", String(n), "-l", String(n), "-singlefile", file, out]);
  const image = new mupdf.Image(readFileSync(`${out}.png`));
  const pix = image.toPixmap();
  try {
    const c = pix.getNumberOfComponents();
    const pixels = pix.getPixels();
    let dark = 0;
    for (let y = Math.floor(box.y); y < box.y + box.h; y++) {
      for (let x = Math.floor(box.x); x < box.x + box.w; x++) {
        const k = y * pix.getStride() + x * c;
        if (pixels[k] + pixels[k + 1] + pixels[k + 2] < 384) dark++;
      }
    }
    return dark;
  } finally {
    pix.destroy();
    image.destroy();
  }
}

/** @param {App} app */
const signMode = (app) => app.run(() => document.body.classList.contains("signMode"));
/** @param {App} app */
const dialogShown = (app) => app.run(() => !document.getElementById("sigDlg")?.hidden);
/** @param {App} app */
const storedSignature = (app) => app.run(() => localStorage.getItem("quiltern.signature"));

/**
 * Draws a zigzag on the pad with real pointer moves.
 * @param {App} app
 */
async function drawOnPad(app) {
  const pad = /** @type {{ x: number, y: number, w: number, h: number }} */ (await rectOf(app, "#sigPad"));
  const y = pad.y + 110;
  const from = { x: pad.x + 60, y };
  const path = [0, 1, 2, 3, 4, 5].map((j) => ({ x: pad.x + 90 + j * 40, y: y + (j % 2 ? -40 : 20) }));
  await gesture(app, from, path);
}

test("the box's first size and place, moving and resizing, within the page", () => {
  const letter = { w: 612, h: 792 };
  const middle = { x: 300, y: 400 };
  /** @param {{ x: number, y: number, w: number, h: number }} b */
  const round = (b) => Object.fromEntries(Object.entries(b).map(([k, v]) => [k, Math.round(v * 10) / 10]));
  const cases = [
    {
      name: "wide",
      pic: { w: 600, h: 100 },
      page: letter,
      at: middle,
      want: { x: 220, y: 386.7, w: 160, h: 26.7 },
    },
    {
      name: "tall",
      pic: { w: 100, h: 200 },
      page: letter,
      at: middle,
      want: { x: 286.5, y: 373, w: 27, h: 54 },
    },
    {
      name: "narrow page",
      pic: { w: 600, h: 100 },
      page: { w: 100, h: 300 },
      at: { x: 50, y: 150 },
      want: { x: 0, y: 141.7, w: 100, h: 16.7 },
    },
    {
      name: "corner",
      pic: { w: 600, h: 100 },
      page: letter,
      at: { x: 610, y: 790 },
      want: { x: 452, y: 765.3, w: 160, h: 26.7 },
    },
  ];
  for (const c of cases) assert.deepEqual(round(firstBox(c.pic, c.page, c.at)), c.want, c.name);
  const box = { x: 400, y: 700, w: 160, h: 40 };
  assert.deepEqual(
    movedBox(box, letter, 100, 100),
    { x: 452, y: 752, w: 160, h: 40 },
    "moved against the corner",
  );
  assert.deepEqual(
    movedBox(box, letter, -500, -800),
    { x: 0, y: 0, w: 160, h: 40 },
    "moved against the origin",
  );
  assert.deepEqual(
    resizedBox(box, letter, 100, 0),
    { x: 400, y: 700, w: 212, h: 53 },
    "stops at the right edge",
  );
  assert.deepEqual(resizedBox(box, letter, 0, 80), { x: 400, y: 700, w: 212, h: 53 }, "or the bottom one");
  assert.deepEqual(
    resizedBox(box, letter, -500, -500),
    { x: 400, y: 700, w: 20, h: 5 },
    "never under 20 points",
  );
  const edge = { x: 600, y: 10, w: 12, h: 6 };
  assert.equal(resizedBox(edge, letter, 0, 0).w, 20, "20 points even where less room is left");
});

describe("sign mode", () => {
  const dir = tempDir();
  const storage = tempDir();
  const path = writeTextPdf(dir, "contract.pdf", { pages: ["Page one", "Page two", "Last page"] });
  /** @type {App} */
  let app;
  before(async () => {
    app = await startApp({ file: path, storage, env: ENV });
    await app.waitForDocument("contract.pdf");
    await app.waitForPageDrawn(0);
  });
  after(() => app?.stop());

  test("without a signature the dialog opens; Escape closes it and leaves sign mode", async () => {
    await app.click("#signBtn");
    await waitFor(() => dialogShown(app), { message: "the signature dialog" });
    assert.equal(await signMode(app), true);
    // Other shortcuts of the window do nothing while it is open.
    await app.press(Key.CONTROL, "0");
    await app.press(Key.ESCAPE);
    await waitFor(async () => !(await dialogShown(app)) && !(await signMode(app)), {
      message: "the dialog closed and sign mode off",
    });
  });

  test("a drawn signature: real pointer moves on the pad at three pixels per CSS pixel", async () => {
    await app.click("#signBtn");
    await waitFor(() => dialogShown(app), { message: "the signature dialog" });
    const sizes = await app.run(() => {
      const pad = /** @type {HTMLCanvasElement} */ (document.getElementById("sigPad"));
      const r = pad.getBoundingClientRect();
      return { w: pad.width, h: pad.height, cssW: r.width, cssH: r.height };
    });
    assert.equal(sizes.w, Math.round(sizes.cssW * 3));
    assert.equal(sizes.h, Math.round(sizes.cssH * 3));
    assert.equal(await app.run(() => /** @type {any} */ (document.getElementById("sigUse")).disabled), true);
    // The blue ink, remembered for next time.
    await app.click('.sigInk[title="Blue"]');
    await drawOnPad(app);
    const seen = (await app.toasts()).length;
    await app.click("#sigUse");
    await app.waitForToast("Click where to sign", seen);
    assert.equal(await dialogShown(app), false);
    const sig = JSON.parse(/** @type {string} */ (await storedSignature(app)));
    assert.match(sig.png, /^data:image\/png;base64,/);
    // The zigzag spans about 260 × 60 CSS pixels: at three pixels each, trimmed with its margins.
    assert.ok(sig.w > 600 && sig.w < 900 && sig.h > 150 && sig.h < 300, JSON.stringify([sig.w, sig.h]));
    assert.equal(await app.run(() => localStorage.getItem("quiltern.ink")), "#1c3d94");
    assert.equal(
      await app.run(() => /** @type {any} */ (document.getElementById("signPreview")).hidden),
      false,
    );
  });

  test("place by a click near the corner, move, resize past the edge, apply with Enter", async () => {
    const page = /** @type {{ x: number, y: number, w: number, h: number }} */ (
      await rectOf(app, '#pages .page[data-i="0"]')
    );
    const z = (await app.docState()).scale * CSS_PX;
    // Near the top-left corner: the box is flush with the page's edges.
    await gesture(app, { x: page.x + 5, y: page.y + 5 }, []);
    /** @type {Awaited<ReturnType<typeof sigBox>>} */
    let box = await waitFor(() => sigBox(app), { message: "a box on the page" });
    assert.equal(box.x, 0);
    assert.equal(box.y, 0);
    assert.ok(Math.abs(box.w - 160) < 0.5 || Math.abs(box.h - 54) < 0.5, JSON.stringify(box));
    const ratio = box.h / box.w;
    // Move it 100 points right and 200 down by its middle.
    const middle = { x: page.x + (box.w / 2) * z, y: page.y + (box.h / 2) * z };
    await gesture(app, middle, [{ x: middle.x + 100 * z, y: middle.y + 200 * z }]);
    box = await sigBox(app);
    assert.ok(box && Math.abs(box.x - 100) < 1 && Math.abs(box.y - 200) < 1, JSON.stringify(box));
    // Drag the handle far past the right edge: the box stops there, keeping its shape.
    const viewWidth = await app.run(() => window.innerWidth);
    await gesture(app, await handleMiddle(app), [{ x: viewWidth - 4, y: (await handleMiddle(app)).y + 10 }]);
    box = await sigBox(app);
    assert.ok(box && Math.abs(box.x + box.w - 612) < 1, `flush with the right edge: ${JSON.stringify(box)}`);
    assert.ok(Math.abs(box.h / box.w - ratio) < 0.01, "the shape kept");
    // Resize down to nothing: never narrower than 20 points.
    await gesture(app, await handleMiddle(app), [{ x: 4, y: 60 }]);
    box = await sigBox(app);
    assert.ok(box && Math.abs(box.w - 20) < 0.5, `20 points at least: ${JSON.stringify(box)}`);
    const grip = await handleMiddle(app);
    await gesture(app, grip, [{ x: grip.x + 150 * z, y: grip.y }]);
    box = await sigBox(app);
    assert.ok(box && Math.abs(box.w - 170) < 1, `170 points wide: ${JSON.stringify(box)}`);

    const seen = (await app.toasts()).length;
    await app.press(Key.ENTER);
    await app.waitForToast("Signed · Ctrl+Z to undo", seen);
    assert.equal(await sigBox(app), null);
    await app.waitForTitle("• contract.pdf – Quiltern");
    const placed = box;
    await waitFor(async () => (await inkIn(app, 0, placed)) > 50, { message: "the signature on the page" });

    // Undo and redo through the engine's journal.
    let s = (await app.toasts()).length;
    await app.press(Key.CONTROL, "z");
    s = await app.waitForToast("Undone", s);
    await waitFor(async () => (await inkIn(app, 0, placed)) === 0, { message: "the page without it" });
    await app.press(Key.CONTROL, "y");
    await app.waitForToast("Redone", s);
    await waitFor(async () => (await inkIn(app, 0, placed)) > 50, { message: "the signature back" });
  });

  test("Escape removes a box; a press while one is placed applies it and starts no other", async () => {
    const page = /** @type {{ x: number, y: number, w: number, h: number }} */ (
      await rectOf(app, '#pages .page[data-i="0"]')
    );
    const undoBefore = (await app.docState()).undo;
    await gesture(app, { x: page.x + 300, y: page.y + 500 }, []);
    await waitFor(() => sigBox(app), { message: "a box" });
    await app.press(Key.ESCAPE);
    await waitFor(async () => (await sigBox(app)) === null, { message: "the box removed" });
    assert.equal(await signMode(app), true, "sign mode stays");
    assert.equal((await app.docState()).undo, undoBefore);

    await gesture(app, { x: page.x + 300, y: page.y + 500 }, []);
    await waitFor(() => sigBox(app), { message: "a box" });
    const seen = (await app.toasts()).length;
    await gesture(app, { x: page.x + 100, y: page.y + 100 }, []);
    await app.waitForToast("Signed · Ctrl+Z to undo", seen);
    assert.equal(await sigBox(app), null, "no second box");
    assert.equal((await app.docState()).undo, undoBefore + 1);

    // A new layout of the pages (here the zoom) applies a box being placed.
    await gesture(app, { x: page.x + 300, y: page.y + 300 }, []);
    await waitFor(() => sigBox(app), { message: "a box" });
    const zoomed = (await app.toasts()).length;
    await app.press(Key.CONTROL, "0");
    await app.waitForToast("Signed · Ctrl+Z to undo", zoomed);
    assert.equal((await app.docState()).undo, undoBefore + 2);
    await app.waitForPageDrawn(0);

    // Switching mode applies a box being placed.
    await gesture(app, { x: page.x + 300, y: page.y + 300 }, []);
    await waitFor(() => sigBox(app), { message: "a box" });
    const again = (await app.toasts()).length;
    await app.click("#editBtn");
    await app.waitForToast("Signed · Ctrl+Z to undo", again);
    assert.equal(await signMode(app), false);
    assert.equal((await app.docState()).undo, undoBefore + 3);
  });

  test("a typed signature in one of three handwriting faces", async () => {
    await app.click("#signBtn");
    await waitFor(() => signMode(app), { message: "sign mode" });
    await app.click("#signChange");
    await waitFor(() => dialogShown(app), { message: "the dialog" });
    await app.click("#sigTabType");
    const fonts = await app.run(() =>
      [...document.querySelectorAll("#sigFonts .sigFont")].map((b) => /** @type {HTMLElement} */ (b).title),
    );
    assert.deepEqual(fonts, ["Dancing Script", "Kaushan Script", "Kristi"]);
    const before = await storedSignature(app);
    await app.find("#sigName").sendKeys("Ada Quill");
    await app.click('#sigFonts .sigFont[title="Kristi"]');
    await app.click("#sigName");
    const seen = (await app.toasts()).length;
    await app.press(Key.ENTER); // in the name field: uses the signature
    await app.waitForToast("Click where to sign", seen);
    const after = /** @type {string} */ (await storedSignature(app));
    assert.notEqual(after, before);
    const sig = JSON.parse(after);
    assert.ok(sig.w > sig.h, "a name is wider than tall");
  });

  test("a loaded picture: reduced to 1600 pixels, its white removed; a bad one is refused", async () => {
    const big = join(dir, "scan.png");
    // White paper, a black bar and a mid-grey bar (luminance 182.5).
    writePicture(big, 4000, 2000, (x, y) =>
      y > 800 && y < 1200 ? (x < 2000 ? [0, 0, 0] : [183, 182, 182]) : [255, 255, 255],
    );
    const bad = join(dir, "not-a-picture.png");
    writeFileSync(bad, "no picture here");
    await app.click("#signChange");
    await waitFor(() => dialogShown(app), { message: "the dialog" });
    await app.click("#sigTabImage");
    assert.equal(await app.run(() => /** @type {any} */ (document.getElementById("sigInks")).hidden), true);

    let seen = (await app.toasts()).length;
    await app.answerDialogs(bad);
    await app.click("#sigChoose");
    await waitFor(
      async () => (await app.toasts()).slice(seen).some((t) => t.startsWith("Could not load that image: ")),
      {
        message: "the failure shown",
      },
    );

    await app.answerDialogs(big);
    await app.click("#sigChoose");
    const facts = await waitFor(
      () =>
        app.run(() => {
          const canvas = /** @type {HTMLCanvasElement | null} */ (
            document.querySelector("#sigImgBox canvas")
          );
          if (!canvas) return null;
          const ctx = /** @type {CanvasRenderingContext2D} */ (canvas.getContext("2d"));
          const alpha = (/** @type {number} */ x, /** @type {number} */ y) =>
            ctx.getImageData(x, y, 1, 1).data[3];
          return {
            w: canvas.width,
            h: canvas.height,
            paper: alpha(10, 10),
            ink: alpha(200, 400),
            grey: alpha(1200, 400),
            button: document.getElementById("sigChoose")?.textContent,
          };
        }),
      { message: "the loaded picture" },
    );
    assert.deepEqual(
      { ...facts, grey: Math.abs(facts.grey - 128) <= 3 },
      { w: 1600, h: 800, paper: 0, ink: 255, grey: true, button: "Choose another…" },
    );
    const log = await app.dialogLog();
    assert.deepEqual(log.at(-1)?.filters, [{ name: "Image", extensions: ["png", "jpg", "jpeg"] }]);
    await app.click("#sigUse");
    await waitFor(async () => !(await dialogShown(app)), { message: "the dialog closed" });
    const sig = JSON.parse(/** @type {string} */ (await storedSignature(app)));
    // The two bars, trimmed: 1600 wide and about 160 tall, plus the margins.
    assert.deepEqual([sig.w, Math.abs(sig.h - 172) <= 2], [1612, true]);
  });

  test("the scanned signature on the last page, saved and printed: qpdf passes it, other readers show it", async () => {
    const last = '#pages .page[data-i="2"]';
    await app.run(
      (/** @type {string} */ sel) => document.querySelector(sel)?.scrollIntoView({ block: "start" }),
      last,
    );
    await app.waitForPageDrawn(2);
    const page = /** @type {{ x: number, y: number, w: number, h: number }} */ (await rectOf(app, last));
    const z = (await app.docState()).scale * CSS_PX;
    await gesture(app, { x: page.x + 300 * z, y: page.y + 200 * z }, []);
    const box = await waitFor(() => sigBox(app), { message: "a box on the last page" });
    assert.equal(box.k, 2);
    let seen = (await app.toasts()).length;
    await app.click(".sigApply");
    seen = await app.waitForToast("Signed · Ctrl+Z to undo", seen);
    await app.press(Key.CONTROL, "s");
    await app.waitForToast("Saved contract.pdf", seen);
    execFileSync("qpdf", ["--check", path], { stdio: "pipe" });
    assert.ok(darkIn(path, 3, box) > 20, "the signature in another reader's rendering");

    // Printed: the file printer gets the page with the signature on it.
    const printed = join(dir, "printed.pdf");
    await app.answerDialogs({ print: { printer: "Print to File", output: printed } });
    await app.press(Key.CONTROL, "p");
    await waitFor(
      () => {
        try {
          execFileSync("qpdf", ["--check", printed], { stdio: "pipe" });
          return true;
        } catch {
          return false;
        }
      },
      { message: "the printed file" },
    );
    assert.ok(darkIn(printed, 3, box) > 20, "the signature printed");
    const saved = reopen(readFileSync(path));
    try {
      assert.ok(saved.findPage(2).get("Annots").isNull(), "drawn into the page, not an annotation");
    } finally {
      saved.destroy();
    }
  });

  test("after a restart the signature and the ink are still there", async () => {
    await app.stop();
    app = await startApp({ file: path, storage, env: ENV });
    await app.waitForDocument("contract.pdf");
    await app.waitForPageDrawn(0);
    assert.equal(
      await app.run(() => /** @type {any} */ (document.getElementById("signPreview")).hidden),
      false,
    );
    const seen = (await app.toasts()).length;
    await app.click("#signBtn");
    await app.waitForToast("Click where to sign", seen);
    assert.equal(await dialogShown(app), false);
    await app.click("#signChange");
    await waitFor(() => dialogShown(app), { message: "the dialog" });
    assert.equal(await app.run(() => document.querySelector(".sigInk.on")?.getAttribute("title")), "Blue");
    assert.deepEqual(await app.pageErrors(), []);
  });
});
