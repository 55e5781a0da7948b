// @ts-check
// Rendering pages and their sizes, on real MuPDF.js.
import { test } from "node:test";
import assert from "node:assert/strict";
import { open, E } from "../../ui/engine/document.js";
import { render, sizes } from "../../ui/engine/render.js";
import { pooledSizes, recycle, takeBuffer } from "../../ui/engine/pixelpool.js";
import { isTransfer } from "../../ui/protocol.js";
import { pdfBytes } from "../support/pdf/index.mjs";
import { startNodeEngine } from "../support/engine/engine.mjs";

const RED = [255, 0, 0, 255];
const BLUE = [0, 0, 255, 255];
const WHITE = [255, 255, 255, 255];

// Page 0: a crop box away from the media box's origin, with a red square in
// its top-left corner, a blue one in its bottom-right corner, and green
// outside it. Page 1: 200 × 100 turned by 90 degrees, red in its top-left
// corner as drawn unturned. Page 2: 200 × 100, the left half red.
const PAGES = pdfBytes([
  {
    crop: [100, 200, 400, 600],
    content: "0 1 0 rg 0 0 100 200 re f 1 0 0 rg 100 560 30 40 re f 0 0 1 rg 370 200 30 30 re f",
  },
  { box: [0, 0, 200, 100], rotate: 90, content: "1 0 0 rg 0 80 20 20 re f" },
  { box: [0, 0, 200, 100], content: "1 0 0 rg 0 0 100 100 re f" },
  { box: [0, 0, 3, 5] },
]);

/**
 * The render result of a request made in this process.
 * @param {Parameters<typeof render>[0]} args
 */
function draw(args) {
  const result = render(args);
  assert.ok(isTransfer(result));
  assert.deepEqual(result.transfer, [result.value.data.buffer], "the pixels are moved, not copied");
  return /** @type {{ w: number, h: number, data: Uint8Array }} */ (result.value);
}

/**
 * The RGBA value of pixel (x, y).
 * @param {{ w: number, data: Uint8Array }} image
 * @param {number} x
 * @param {number} y
 */
function pixel(image, x, y) {
  const at = (y * image.w + x) * 4;
  return [...image.data.subarray(at, at + 4)];
}

test("the rendered image covers exactly the crop box, in page coordinates", () => {
  open({ data: PAGES });
  const image = draw({ i: 0, scale: 1 });
  assert.equal(image.w, 300);
  assert.equal(image.h, 400);
  assert.deepEqual(pixel(image, 2, 2), RED);
  assert.deepEqual(pixel(image, 28, 38), RED);
  assert.deepEqual(pixel(image, 32, 42), WHITE);
  assert.deepEqual(pixel(image, 297, 397), BLUE);
  assert.deepEqual(pixel(image, 1, 398), WHITE, "what lies outside the crop box is not drawn");
  assert.deepEqual(pixel(image, 150, 200), WHITE);
});

test("a page turned by 90 degrees is sized and drawn upright in its turned shape", () => {
  open({ data: PAGES });
  assert.deepEqual(sizes({ pages: [1, 0, 1] }), [
    { w: 100, h: 200 },
    { w: 300, h: 400 },
    { w: 100, h: 200 },
  ]);
  const image = draw({ i: 1, scale: 1 });
  assert.deepEqual([image.w, image.h], [100, 200]);
  assert.deepEqual(pixel(image, 97, 2), RED, "the top-left corner turns to the top right");
  assert.deepEqual(pixel(image, 2, 2), WHITE);
  assert.deepEqual(pixel(image, 97, 197), WHITE);
});

test("the image size follows w and h, or the scale rounded half up, at least 1 pixel", () => {
  open({ data: PAGES });
  const cases = [
    { args: { i: 3, scale: 0.5 }, size: [2, 3] }, // 1.5 × 2.5
    { args: { i: 3, scale: 0.0001 }, size: [1, 1] },
    { args: { i: 2, scale: 2 }, size: [400, 200] },
    { args: { i: 2, w: 0, h: 0, scale: 1 }, size: [200, 100] },
    { args: { i: 2, w: 7, h: 3 }, size: [7, 3] },
  ];
  for (const c of cases) {
    const image = draw(c.args);
    assert.deepEqual([image.w, image.h], c.size, JSON.stringify(c.args));
    assert.equal(image.data.length, c.size[0] * c.size[1] * 4, JSON.stringify(c.args));
  }
});

test("w and h of another shape stretch the page to fill them", () => {
  open({ data: PAGES });
  const image = draw({ i: 2, w: 50, h: 300 });
  assert.deepEqual([image.w, image.h], [50, 300]);
  for (const y of [1, 150, 298]) {
    assert.deepEqual(pixel(image, 1, y), RED);
    assert.deepEqual(pixel(image, 23, y), RED);
    assert.deepEqual(pixel(image, 27, y), WHITE);
    assert.deepEqual(pixel(image, 48, y), WHITE);
  }
});

test("every pixel is opaque and empty areas are white", () => {
  open({ data: PAGES });
  const image = draw({ i: 0, scale: 0.7 });
  let opaque = true;
  let white = 0;
  for (let at = 0; at < image.data.length; at += 4) {
    if (image.data[at + 3] !== 255) opaque = false;
    if (image.data[at] === 255 && image.data[at + 1] === 255 && image.data[at + 2] === 255) white++;
  }
  assert.equal(opaque, true);
  assert.ok(white > image.w * image.h * 0.9);
});

test("render and sizes load pages into the page cache once", () => {
  open({ data: PAGES });
  const loaded = E.pages.get(2);
  draw({ i: 2, scale: 1 });
  sizes({ pages: [2] });
  assert.equal(E.pages.get(2), loaded);
});

test("a missing page or a missing size makes the request fail", () => {
  open({ data: PAGES });
  assert.throws(() => render({ i: 9, scale: 1 }), /page/);
  assert.throws(() => render({ i: 0 }), { message: "render needs a positive scale, not undefined" });
  assert.throws(() => render({ i: 0, w: 10 }), { message: "render needs a positive height, not undefined" });
  assert.throws(() => sizes({ pages: [0, 9] }), /page/);
  assert.throws(() => sizes(/** @type {any} */ ({})), { message: "sizes needs a list of page indexes" });
});

test("rendered pixels arrive through the worker as one whole buffer", async (t) => {
  const engine = startNodeEngine();
  t.after(engine.stop);
  await engine.call("open", { data: PAGES });
  const image = await engine.call("render", { i: 2, w: 20, h: 10 });
  assert.ok(image.data instanceof Uint8Array);
  assert.equal(image.data.byteLength, 20 * 10 * 4);
  assert.equal(image.data.buffer.byteLength, 20 * 10 * 4);
  assert.deepEqual(pixel(image, 2, 5), RED);
  assert.deepEqual(pixel(image, 17, 5), WHITE);
  assert.deepEqual(await engine.call("sizes", { pages: [1] }), [{ w: 100, h: 200 }]);
  await assert.rejects(engine.call("render", { i: 9, scale: 1 }), /page/);
});

test("pixel buffers given back serve later renders, each handed out once, with the same pixels", async (t) => {
  const engine = startNodeEngine();
  t.after(engine.stop);
  await engine.call("open", { data: PAGES });
  const first = await engine.call("render", { i: 2, w: 40, h: 20 });
  const given = first.data.buffer;
  await engine.call("recycle", { buffers: [given] }, [given]);
  assert.equal(given.byteLength, 0, "the window keeps nothing it could paint again");

  // A smaller page fits in the given-back buffer: its view is exactly the page.
  const reused = await engine.call("render", { i: 2, w: 30, h: 20 });
  assert.equal(reused.data.byteLength, 30 * 20 * 4);
  assert.equal(reused.data.buffer.byteLength, 40 * 20 * 4, "the given-back buffer");
  // No buffer waits now, so the same request gets a fresh one: same pixels.
  const fresh = await engine.call("render", { i: 2, w: 30, h: 20 });
  assert.equal(fresh.data.buffer.byteLength, 30 * 20 * 4);
  assert.deepEqual(reused.data, fresh.data);

  // Too small, or more than twice too big: a fresh buffer, pooled ones untouched.
  const tiny = reused.data.buffer;
  await engine.call("recycle", { buffers: [tiny, /** @type {any} */ (7)] }, [tiny]);
  const big = await engine.call("render", { i: 2, w: 200, h: 100 });
  assert.equal(big.data.buffer.byteLength, 200 * 100 * 4);
  const small = await engine.call("render", { i: 2, w: 4, h: 2 });
  assert.equal(small.data.buffer.byteLength, 4 * 2 * 4);
  await assert.rejects(engine.call("recycle", /** @type {any} */ ({})), {
    message: "recycle needs a list of buffers",
  });
});

test("the pool keeps a bounded number of buffers", () => {
  recycle({ buffers: Array.from({ length: 12 }, (_, k) => new ArrayBuffer(16 + k)) });
  assert.deepEqual(pooledSizes(), [24, 25, 26, 27], "the newest four");
  const taken = takeBuffer(24);
  assert.equal(taken.byteLength, 24);
  assert.equal(pooledSizes().includes(24), false);
});
