// @ts-check
// The engine's renders against a plain drawing of the same page by MuPDF: an RGB
// pixmap without alpha, cleared to white, widened to RGBA. That is how pages were
// drawn before the engine drew into its own RGBA buffers, so the same documents must
// come out the same, within one step of rounding per channel, with every pixel opaque.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import * as mupdf from "../../ui/mupdf/mupdf.js";
import { open } from "../../ui/engine/document.js";
import { render, sizes } from "../../ui/engine/render.js";
import { recycle } from "../../ui/engine/pixelpool.js";
import { isTransfer } from "../../ui/protocol.js";
import { makeReport } from "../../bench/gen/report.mjs";
import { makeMaps } from "../../bench/gen/maps.mjs";
import { makeScans } from "../../bench/gen/scans.mjs";

const FIXTURES = new URL("../fixtures/", import.meta.url).pathname;
/** Pixels per point at 100 % and 200 %, as the page view asks for them. */
const SCALES = [96 / 72, (2 * 96) / 72];

/** @param {mupdf.PDFDocument} doc */
function bytesOf(doc) {
  const buffer = doc.saveToBuffer("compress");
  try {
    return buffer.asUint8Array().slice();
  } finally {
    buffer.destroy();
    doc.destroy();
  }
}

/**
 * The reference drawing: page `i` into `w` × `h` RGB pixels over white, as RGBA.
 * @param {Uint8Array} data
 * @param {number} i
 * @param {number} w
 * @param {number} h
 */
function plainDrawing(data, i, w, h) {
  const doc = mupdf.Document.openDocument(data, "application/pdf");
  const page = doc.loadPage(i);
  const pixmap = new mupdf.Pixmap(mupdf.ColorSpace.DeviceRGB, [0, 0, w, h], false);
  try {
    const [x0, y0, x1, y1] = page.getBounds();
    pixmap.clear(255);
    const matrix = mupdf.Matrix.concat(
      mupdf.Matrix.translate(-x0, -y0),
      mupdf.Matrix.scale(w / (x1 - x0), h / (y1 - y0)),
    );
    const device = new mupdf.DrawDevice(matrix, pixmap);
    page.run(device, mupdf.Matrix.identity);
    device.close();
    device.destroy();
    const rgb = pixmap.getPixels();
    const stride = pixmap.getStride();
    const out = new Uint8Array(w * h * 4);
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        const s = y * stride + x * 3;
        const d = (y * w + x) * 4;
        out[d] = rgb[s];
        out[d + 1] = rgb[s + 1];
        out[d + 2] = rgb[s + 2];
        out[d + 3] = 255;
      }
    }
    return out;
  } finally {
    pixmap.destroy();
    page.destroy();
    doc.destroy();
  }
}

/**
 * The largest difference of any channel, and how many channels differ at all.
 * @param {Uint8Array} a
 * @param {Uint8Array} b
 */
function difference(a, b) {
  let most = 0;
  let differing = 0;
  let sum = 0;
  for (let k = 0; k < a.length; k++) {
    const d = Math.abs(a[k] - b[k]);
    if (d) differing++;
    if (d > most) most = d;
    sum += d;
  }
  return { most, differing, sum, channels: a.length };
}

/** The documents: the benchmark's three kinds, small, and the engine's fixtures. */
function documents() {
  /** @type {{ name: string, data: Uint8Array }[]} */
  const docs = [
    { name: "report", data: bytesOf(makeReport(2)) },
    { name: "maps", data: bytesOf(makeMaps(1, 1)) },
    // One page of each kind of scan: greyscale JPEG, black-and-white, colour JPEG.
    { name: "scans", data: bytesOf(makeScans(4, 4)) },
  ];
  for (const folder of ["edit", "comments"]) {
    for (const file of readdirSync(join(FIXTURES, folder))
      .filter((f) => f.endsWith(".pdf"))
      .sort()) {
      docs.push({
        name: `${folder}/${file}`,
        data: new Uint8Array(readFileSync(join(FIXTURES, folder, file))),
      });
    }
  }
  return docs;
}

test("renders match a plain drawing of the page, within one step of rounding", (t) => {
  for (const { name, data } of documents()) {
    const info = open({ data: data.slice() });
    assert.ok("pages" in info, `${name} opens`);
    const pages = Math.min(info.pages.length, 4);
    const sized = sizes({ pages: Array.from({ length: pages }, (_, i) => i) });
    for (let i = 0; i < pages; i++) {
      for (const scale of SCALES) {
        const w = Math.max(1, Math.round(sized[i].w * scale));
        const h = Math.max(1, Math.round(sized[i].h * scale));
        const reply = render({ i, w, h });
        assert.ok(isTransfer(reply));
        const image = reply.value;
        assert.deepEqual([image.w, image.h], [w, h]);
        const { most, differing } = difference(image.data, plainDrawing(data, i, w, h));
        assert.ok(most <= 1, `${name} page ${i + 1} at ${w} × ${h}: a channel is ${most} steps off`);
        // Hand the buffer back as the window does, so later renders draw into used buffers.
        recycle({ buffers: [image.data.buffer] });
        if (differing)
          t.diagnostic(`${name} page ${i + 1} at ${w} × ${h}: ${differing} channels one step off`);
      }
    }
  }
});

/**
 * The rows of `image` (RGBA, `width` wide) inside `rect`.
 * @param {Uint8Array} image
 * @param {number} width
 * @param {import("../../ui/protocol.js").PixelRect} rect
 */
function region(image, width, { x, y, w, h }) {
  const out = new Uint8Array(w * h * 4);
  for (let row = 0; row < h; row++) {
    out.set(image.subarray(((y + row) * width + x) * 4, ((y + row) * width + x + w) * 4), row * w * 4);
  }
  return out;
}

/**
 * How far apart a tile and the same part of the whole image are, as the largest
 * difference of any channel's mean over blocks of 8 × 8 pixels.
 * @param {Uint8Array} tile
 * @param {Uint8Array} whole
 * @param {number} width of the whole image
 * @param {import("../../ui/protocol.js").PixelRect} clip
 */
function blocksApart(tile, whole, width, clip) {
  const B = 8;
  let most = 0;
  for (let by = 0; by < clip.h; by += B) {
    for (let bx = 0; bx < clip.w; bx += B) {
      for (let c = 0; c < 3; c++) {
        let sum = 0;
        let n = 0;
        for (let y = by; y < Math.min(clip.h, by + B); y++) {
          for (let x = bx; x < Math.min(clip.w, bx + B); x++) {
            sum += tile[(y * clip.w + x) * 4 + c] - whole[((clip.y + y) * width + clip.x + x) * 4 + c];
            n++;
          }
        }
        most = Math.max(most, Math.abs(sum / n));
      }
    }
  }
  return most;
}

test("a tile of a page has the pixels of that part of the whole page, text exactly", () => {
  // Text comes out exactly. MuPDF decodes and scales only the part of an image
  // that a tile shows, which resamples it a little differently from the whole
  // page (fine grain, such as a scan's noise, comes out otherwise), and it leaves
  // out the parts of a path outside the tile, which can move where thin lines
  // fall between pixels: a step or two on average, a few dozen at most over a
  // block of 8 × 8 pixels at sharp edges.
  const docs = [
    { name: "report", data: bytesOf(makeReport(1)), exact: true, zoom: 2 },
    { name: "maps", data: bytesOf(makeMaps(1, 1)), exact: false, zoom: 2 },
    // Scans at a zoom the page view draws in tiles, where images are enlarged.
    { name: "scans", data: bytesOf(makeScans(4, 4)), exact: false, zoom: 5 },
  ];
  for (const { name, data, exact, zoom } of docs) {
    const info = open({ data });
    assert.ok("pages" in info);
    for (let i = 0; i < info.pages.length; i++) {
      const w = Math.round(info.pages[i].w * zoom * (96 / 72));
      const h = Math.round(info.pages[i].h * zoom * (96 / 72));
      mupdf.emptyStore();
      const whole = render({ i, w, h });
      assert.ok(isTransfer(whole));
      // Tiles on a grid, the last ones cut short at the page's edges, and one at an odd place.
      const tiles = [
        { x: 0, y: 0, w: 512, h: 512 },
        { x: 512, y: 1024, w: 512, h: 512 },
        { x: w - (w % 512 || 512), y: h - (h % 512 || 512), w: w % 512 || 512, h: h % 512 || 512 },
        { x: 333, y: 777, w: 101, h: 57 },
      ];
      for (const clip of tiles) {
        // Each tile as it comes when its page's images are no longer kept decoded.
        mupdf.emptyStore();
        const tile = render({ i, w, h, clip });
        assert.ok(isTransfer(tile));
        assert.deepEqual([tile.value.w, tile.value.h], [clip.w, clip.h]);
        const where = `${name} page ${i + 1}, the tile at ${clip.x}, ${clip.y}`;
        if (exact) {
          assert.equal(difference(tile.value.data, region(whole.value.data, w, clip)).differing, 0, where);
        }
        // A tile of another part of the page, or drawn at another size, is tens of steps off.
        const { sum, channels } = difference(tile.value.data, region(whole.value.data, w, clip));
        assert.ok(sum / channels <= 2, `${where}: ${(sum / channels).toFixed(1)} steps apart on average`);
        const apart = blocksApart(tile.value.data, whole.value.data, w, clip);
        assert.ok(apart <= 40, `${where}: blocks ${apart.toFixed(1)} steps apart`);
        recycle({ buffers: [tile.value.data.buffer] });
      }
    }
  }
});

test("a clip must be whole pixels inside the page; a tile of a page too large to draw whole is drawn", () => {
  const info = open({ data: bytesOf(makeReport(1)) });
  assert.ok("pages" in info);
  for (const [clip, message] of /** @type {const} */ ([
    [{ x: -1, y: 0, w: 10, h: 10 }, /whole pixels inside the page/],
    [{ x: 0.5, y: 0, w: 10, h: 10 }, /whole pixels inside the page/],
    [{ x: 0, y: 0, w: 0, h: 10 }, /positive clip width/],
    [{ x: 95, y: 0, w: 10, h: 10 }, /not inside the page's 100 × 100 pixels/],
    [null, /clip as a rectangle/],
  ])) {
    assert.throws(() => render({ i: 0, w: 100, h: 100, clip: /** @type {any} */ (clip) }), { message });
  }
  // 20,000 × 26,000 pixels is more than one canvas may hold, but a tile of it is not.
  assert.throws(() => render({ i: 0, w: 20000, h: 26000 }), /too large to draw/);
  const tile = render({ i: 0, w: 20000, h: 26000, clip: { x: 10000, y: 13000, w: 256, h: 256 } });
  assert.ok(isTransfer(tile));
  assert.equal(tile.value.data.length, 256 * 256 * 4);
  assert.throws(
    () => render({ i: 0, w: 40000, h: 100, clip: { x: 0, y: 0, w: 10, h: 10 } }),
    /too large to draw/,
  );
});
