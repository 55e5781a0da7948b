// @ts-check
// Signatures drawn into a page's content on real MuPDF.js: the objects added,
// what the page shows (upright on turned pages, transparent where the picture
// is), undo, and failures that leave the page as it was.
import { test } from "node:test";
import assert from "node:assert/strict";
import * as mupdf from "../../ui/mupdf/mupdf.js";
import { open, undo, needDoc } from "../../ui/engine/document.js";
import { render } from "../../ui/engine/render.js";
import { sign, UNSUPPORTED_IMAGE } from "../../ui/engine/sign/sign.js";
import { num } from "../../ui/engine/content.js";
import { save } from "../../ui/engine/save/output.js";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { makeDoc, bytesOf, pdfBytes, reopen } from "../support/pdf/index.mjs";

/** @typedef {[number, number, number, number]} RGBA */

const RED = /** @type {RGBA} */ ([220, 0, 0, 255]);
const BLUE = /** @type {RGBA} */ ([0, 0, 200, 255]);
const CLEAR = /** @type {RGBA} */ ([255, 255, 255, 0]);

/**
 * A picture's bytes: `paint` gives each pixel's colour (and alpha when `alpha`).
 * @param {{ w: number, h: number, colorspace?: mupdf.ColorSpace, alpha?: boolean,
 *   paint: (x: number, y: number) => number[], as?: "png" | "jpeg" }} recipe
 */
function picture({ w, h, colorspace = mupdf.ColorSpace.DeviceRGB, alpha = true, paint, as = "png" }) {
  const pix = new mupdf.Pixmap(colorspace, [0, 0, w, h], alpha);
  try {
    const n = pix.getNumberOfComponents();
    const stride = pix.getStride();
    const pixels = pix.getPixels();
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        const value = paint(x, y);
        for (let k = 0; k < n; k++) pixels[y * stride + x * n + k] = value[k];
      }
    }
    return (as === "jpeg" ? pix.asJPEG(95) : pix.asPNG()).slice();
  } finally {
    pix.destroy();
  }
}

/** 100 × 50: the top-left quarter red, the rest blue, so a turn or a mirror shows. */
const CORNER = picture({ w: 100, h: 50, paint: (x, y) => (x < 50 && y < 25 ? RED : BLUE) });
/** 40 × 20: the left half red, the right half transparent. */
const HALF = picture({ w: 40, h: 20, paint: (x) => (x < 20 ? RED : CLEAR) });

/**
 * The colour of the rendered page at (x, y) in page coordinates, at 1 pixel per point.
 * @param {{ w: number, data: Uint8Array }} image
 * @param {number} x
 * @param {number} y
 */
function at(image, x, y) {
  const k = (Math.floor(y) * image.w + Math.floor(x)) * 4;
  return [...image.data.subarray(k, k + 3)];
}

/** @param {number} i */
function shown(i) {
  return render({ i, scale: 1 }).value;
}

/**
 * @param {number[]} got
 * @param {number[]} want
 * @param {string} what
 */
function near(got, want, what) {
  assert.ok(
    got.every((v, k) => Math.abs(v - want[k]) <= 40),
    `${what}: ${JSON.stringify(got)} is not near ${JSON.stringify(want)}`,
  );
}

/** @param {number} i */
function xobjects(i) {
  return needDoc().findPage(i).get("Resources", "XObject");
}

/** The text of the page's last content stream. */
function lastContent(i = 0) {
  const contents = needDoc().findPage(i).get("Contents");
  const text = contents
    .get(contents.length - 1)
    .readStream()
    .asString()
    .trim();
  return text.split("\n").at(-1) ?? "";
}

test("signing twice adds QuSig1 and QuSig2, both drawn, transparent where the picture is", () => {
  // A black band under the right half of the first box shows through its transparent half.
  open({ data: pdfBytes([{ content: "0 0 0 rg 70 702 40 10 re f" }]) });
  sign({ i: 0, png: HALF, rect: [50, 80, 90, 100] });
  sign({ i: 0, png: HALF, rect: [200, 300, 240, 320] });
  assert.deepEqual(
    Object.keys(xobjects(0).asJS()).sort(),
    ["QuSig1", "QuSig2"],
    "named in the page's XObject resources",
  );
  assert.deepEqual(needDoc().getJournal().steps, ["Sign", "Sign"]);
  const image = shown(0);
  near(at(image, 60, 90), RED.slice(0, 3), "first signature, ink");
  near(at(image, 80, 85), [0, 0, 0], "first signature, the page shows through");
  near(at(image, 80, 97), [255, 255, 255], "first signature, transparent over white");
  near(at(image, 210, 310), RED.slice(0, 3), "second signature");
  near(at(image, 230, 310), [255, 255, 255], "second signature, transparent");
  assert.match(lastContent(), /^q 40 0 0 20 200 472 cm \/QuSig2 Do Q$/);
});

test("signed, undone and signed again with the same picture, the signature shows", () => {
  open({ data: pdfBytes([{}]) });
  sign({ i: 0, png: HALF, rect: [50, 80, 90, 100] });
  undo({});
  near(at(shown(0), 60, 90), [255, 255, 255], "undone");
  assert.equal(needDoc().findPage(0).get("Resources", "XObject", "QuSig1").isNull(), true);
  sign({ i: 0, png: HALF, rect: [50, 80, 90, 100] });
  near(at(shown(0), 60, 90), RED.slice(0, 3), "signed again");
});

test("on a turned, cropped page the signature stands upright in the box as displayed", () => {
  open({ data: pdfBytes([{ box: [0, 0, 200, 300], crop: [10, 20, 190, 280], rotate: 90 }]) });
  const image = shown(0);
  assert.deepEqual([image.w, image.h], [260, 180], "the page as displayed");
  sign({ i: 0, png: CORNER, rect: [50, 40, 150, 90] });
  const after = shown(0);
  near(at(after, 70, 48), RED.slice(0, 3), "top left is red");
  near(at(after, 130, 48), BLUE.slice(0, 3), "top right is blue");
  near(at(after, 70, 82), BLUE.slice(0, 3), "bottom left is blue");
  near(at(after, 130, 82), BLUE.slice(0, 3), "bottom right is blue");
  near(at(after, 45, 65), [255, 255, 255], "nothing left of the box");
  near(at(after, 155, 65), [255, 255, 255], "nothing right of the box");
  near(at(after, 100, 35), [255, 255, 255], "nothing above the box");
  near(at(after, 100, 95), [255, 255, 255], "nothing below the box");
});

test("a page that inherits its resources gets its own, holding the inherited entries", () => {
  const doc = makeDoc([{ content: "BT /F1 12 Tf 72 700 Td (Inherited) Tj ET" }]);
  const page = doc.findPage(0);
  const parent = page.get("Parent");
  parent.put("Resources", page.get("Resources"));
  page.delete("Resources");
  open({ data: bytesOf(doc) });
  const fontBefore = needDoc().findPage(0).getInheritable("Resources").get("Font").asIndirect();
  sign({ i: 0, png: HALF, rect: [50, 80, 90, 100] });
  const own = needDoc().findPage(0).get("Resources");
  assert.ok(own.isDictionary(), "its own Resources");
  assert.equal(own.get("Font").asIndirect(), fontBefore, "the inherited fonts, shared");
  assert.ok(own.get("XObject", "QuSig1").isStream(), "the signature named in it");
  assert.ok(needDoc().findPage(0).get("Parent", "Resources", "XObject").isNull(), "the tree's stays");
  near(at(shown(0), 60, 90), RED.slice(0, 3), "signature drawn");
});

test("image objects: SMask only with alpha, DeviceGray for grey, samples as decoded", () => {
  const cases = [
    {
      name: "RGB with alpha",
      png: HALF,
      cs: "DeviceRGB",
      c: 3,
      mask: true,
    },
    {
      name: "RGB without alpha",
      png: picture({ w: 40, h: 20, alpha: false, paint: () => [10, 20, 30] }),
      cs: "DeviceRGB",
      c: 3,
      mask: false,
    },
    {
      name: "grey without alpha",
      png: picture({
        w: 40,
        h: 20,
        alpha: false,
        colorspace: mupdf.ColorSpace.DeviceGray,
        paint: () => [77],
      }),
      cs: "DeviceGray",
      c: 1,
      mask: false,
    },
    {
      name: "grey with alpha",
      png: picture({
        w: 40,
        h: 20,
        colorspace: mupdf.ColorSpace.DeviceGray,
        paint: (x) => [77, x < 20 ? 255 : 0],
      }),
      cs: "DeviceGray",
      c: 1,
      mask: true,
    },
  ];
  for (const c of cases) {
    open({ data: pdfBytes([{}]) });
    sign({ i: 0, png: c.png, rect: [50, 80, 90, 100] });
    const img = xobjects(0).get("QuSig1");
    assert.equal(img.get("Subtype").asName(), "Image", c.name);
    assert.equal(img.get("ColorSpace").asName(), c.cs, c.name);
    assert.deepEqual([img.get("Width").asNumber(), img.get("Height").asNumber()], [40, 20], c.name);
    assert.equal(img.get("BitsPerComponent").asNumber(), 8, c.name);
    assert.equal(img.readStream().asUint8Array().length, 40 * 20 * c.c, c.name);
    const mask = img.get("SMask");
    assert.equal(mask.isStream(), c.mask, `${c.name}: SMask`);
    if (c.mask) {
      assert.equal(mask.get("ColorSpace").asName(), "DeviceGray", c.name);
      const alpha = mask.readStream().asUint8Array();
      assert.equal(alpha.length, 40 * 20, c.name);
      assert.deepEqual([alpha[0], alpha[39]], [255, 0], `${c.name}: alpha from the top-left`);
    }
  }
});

test("a picture MuPDF cannot decode, or one in CMYK, abandons the step and leaves the page", () => {
  const cmyk = picture({
    w: 8,
    h: 8,
    alpha: false,
    colorspace: mupdf.ColorSpace.DeviceCMYK,
    paint: () => [0, 0, 0, 255],
    as: "jpeg",
  });
  const cases = [
    {
      name: "not a picture",
      png: new TextEncoder().encode("not a picture"),
      error: /unknown image file format/,
    },
    { name: "CMYK", png: cmyk, error: new RegExp(`: ${UNSUPPORTED_IMAGE}$`) },
  ];
  for (const c of cases) {
    open({ data: pdfBytes([{ content: "0 0 1 rg 10 10 20 20 re f" }]) });
    const before = needDoc().findPage(0).toString();
    assert.throws(() => sign({ i: 0, png: c.png, rect: [50, 80, 90, 100] }), c.error, c.name);
    assert.equal(needDoc().findPage(0).toString(), before, `${c.name}: the page as it was`);
    assert.equal(needDoc().canUndo(), false, `${c.name}: no step`);
  }
});

test("numbers in the operator text: 4 decimals, no trailing zeros, no -0, no exponent", () => {
  const table = [
    [160, "160"],
    [0.5, "0.5"],
    [1.23456, "1.2346"],
    [-0.00001, "0"],
    [-0.00005, "-0.0001"],
    [1e-7, "0"],
    [123456789.5, "123456789.5"],
    [2.00004, "2"],
  ];
  for (const [n, text] of table) assert.equal(num(/** @type {number} */ (n)), text, String(n));
  open({ data: pdfBytes([{}]) });
  sign({ i: 0, png: HALF, rect: [36.123456, 52, 156.00001, 92.5] });
  assert.equal(lastContent(), "q 119.8766 0 0 40.5 36.1235 699.5 cm /QuSig1 Do Q");
});

test("a box that is not four increasing numbers is refused before anything changes", () => {
  open({ data: pdfBytes([{}]) });
  for (const rect of [[0, 0, 0, 10], [0, 0, 10], [0, 0, NaN, 10], "x"]) {
    assert.throws(() => sign({ i: 0, png: HALF, rect: /** @type {any} */ (rect) }), /Invalid signature box/);
  }
  assert.equal(needDoc().canUndo(), false);
});

test("the saved file passes qpdf, and another reader draws the signature as page content", (t) => {
  const dir = mkdtempSync(join(tmpdir(), "quiltern-sign-"));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  // A black band under the transparent half of the picture, on a turned page.
  open({ data: pdfBytes([{ rotate: 90, content: "0 0 0 rg 482 292 30 400 re f" }]) });
  sign({ i: 0, png: HALF, rect: [300, 480, 380, 520] });
  const file = join(dir, "signed.pdf");
  writeFileSync(file, save({ tidy: true }).value);
  execFileSync("qpdf", ["--check", file], { stdio: "pipe" });
  const saved = reopen(readFileSync(file));
  try {
    assert.ok(saved.findPage(0).get("Annots").isNull(), "no annotation");
  } finally {
    saved.destroy();
  }
  execFileSync("pdftoppm", ["-r", "72", "-png", "-singlefile", file, join(dir, "page")]);
  const image = new mupdf.Image(readFileSync(join(dir, "page.png")));
  const pix = image.toPixmap();
  try {
    const n = pix.getNumberOfComponents();
    const pixels = pix.getPixels();
    /** @param {number} x @param {number} y */
    const px = (x, y) => [...pixels.subarray(y * pix.getStride() + x * n, y * pix.getStride() + x * n + 3)];
    assert.deepEqual([pix.getWidth(), pix.getHeight()], [792, 612], "the page turned");
    near(px(320, 500), RED.slice(0, 3), "ink, as the page is displayed");
    // The band runs across the box on the turned page: x 292..692 at y 482..512.
    near(px(360, 500), [0, 0, 0], "the band shows through the transparent half");
    near(px(360, 516), [255, 255, 255], "white shows through the transparent half");
  } finally {
    pix.destroy();
    image.destroy();
  }
});
