// @ts-check
// What a reader sees after an edit, through the real engine on its worker:
// the page is unchanged outside the edited line, the line reads back as one
// line with its new text, and undo gives back the page exactly.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { startNodeEngine } from "../support/engine/engine.mjs";

const FIXTURES = new URL("../fixtures/edit/", import.meta.url);
const SCALE = 2;

/** @param {string} name */
function fixtureData(name) {
  return new Uint8Array(readFileSync(new URL(name, FIXTURES)));
}

/**
 * How two renders of one page differ outside a box (page coordinates):
 * the number of pixels that differ and the largest difference of a channel.
 * @param {{ w: number, h: number, data: Uint8Array }} a
 * @param {{ w: number, h: number, data: Uint8Array }} b
 * @param {number[]} box [x0, y0, x1, y1]
 */
function diffOutside(a, b, box) {
  assert.equal(a.w, b.w);
  assert.equal(a.h, b.h);
  const [x0, y0, x1, y1] = box.map((v) => v * SCALE);
  let pixels = 0;
  let most = 0;
  for (let y = 0; y < a.h; y++) {
    for (let x = 0; x < a.w; x++) {
      if (x >= x0 && x < x1 && y >= y0 && y < y1) continue;
      const k = (y * a.w + x) * 4;
      let d = 0;
      for (let c = 0; c < 3; c++) d = Math.max(d, Math.abs(a.data[k + c] - b.data[k + c]));
      if (d > 0) pixels++;
      most = Math.max(most, d);
    }
  }
  return { pixels, most };
}

/**
 * @param {{ x: number, y: number, w: number, h: number }} box
 * @param {number} pad
 */
function around(box, pad) {
  return [box.x - pad, box.y - pad, box.x + box.w + pad, box.y + box.h + pad];
}

const CASES = [
  {
    file: "libreoffice.pdf",
    old: "The quick brown fox jumps over the dog",
    text: "The quick brown fox jumps over the frog",
  },
  {
    file: "pdftex.pdf",
    old: "edges of the paragraph stay straight, which leaves the spaces",
    text: "edges of the paragraph stay straight, which leaves the gaps",
  },
  { file: "ps2pdf.pdf", old: "Ghostscript writes this line", text: "Ghostscript writes this text" },
];

test("replacing the last word changes nothing outside the line, reads back as one line, and undo restores the page", async (t) => {
  const engine = startNodeEngine();
  t.after(() => engine.stop());
  for (const c of CASES) {
    await engine.call("open", { data: fixtureData(c.file) });
    const before = await engine.call("text", { i: 0 });
    const line = before.find((b) => b.text === c.old);
    assert.ok(line, c.file);
    const rendered = await engine.call("render", { i: 0, scale: SCALE });

    await engine.call("editLine", { i: 0, idx: line.idx, old: c.old, text: c.text });
    const after = await engine.call("text", { i: 0 });
    const lastWord = c.text.slice(c.text.lastIndexOf(" ") + 1);
    const edited = after.filter((b) => b.text.includes(lastWord));
    assert.equal(edited.length, 1, `${c.file}: ${after.map((b) => b.text).join(" | ")}`);
    assert.equal(edited[0].text, c.text, `${c.file}: the line reads back whole`);
    assert.deepEqual(
      after.filter((b) => b !== edited[0]).map((b) => b.text),
      before.filter((b) => b !== line).map((b) => b.text),
      `${c.file}: the other lines read as before`,
    );

    // Outside the line's box (its old and new extent, 1 pt around) the
    // page renders the same: the redaction rewrites the content but every
    // other glyph is drawn at the same place. Anti-aliased edge pixels are
    // allowed to move by up to 8 of 255 levels per channel (a glyph drawn
    // from rewritten content at another sub-pixel phase); on these three
    // files no pixel outside the box differs at all.
    const changed = await engine.call("render", { i: 0, scale: SCALE });
    const box = around({ x: line.x, y: line.y, w: Math.max(line.w, edited[0].w), h: line.h }, 1);
    const outside = diffOutside(rendered, changed, box);
    assert.ok(
      outside.most <= 8,
      `${c.file}: ${outside.pixels} pixels differ outside the line, by up to ${outside.most}`,
    );
    const inside = diffOutside(rendered, changed, [0, 0, 0, 0]);
    assert.ok(inside.pixels > 0, `${c.file}: the line itself changed`);

    await engine.call("undo", {});
    const undone = await engine.call("render", { i: 0, scale: SCALE });
    assert.deepEqual(undone.data, rendered.data, `${c.file}: undo restores the rendering exactly`);
    assert.deepEqual(await engine.call("text", { i: 0 }), before);
  }
});

test("through the engine, a failed edit leaves no step: undo then takes back the edit before it", async (t) => {
  const engine = startNodeEngine();
  t.after(() => engine.stop());
  await engine.call("open", { data: fixtureData("pdftex.pdf") });
  const lines = await engine.call("text", { i: 0 });
  const plain = lines.find((b) => b.text === "Plain words in Computer Modern");
  assert.ok(plain, "the line is on the page");
  const result = await engine.call("editLine", {
    i: 0,
    idx: plain.idx,
    old: plain.text,
    text: "Plain words in Modern",
  });
  assert.deepEqual(result, { font: "CMR10", substitute: false, partly: false });
  await assert.rejects(engine.call("editLine", { i: 0, idx: plain.idx, old: plain.text, text: "x" }), {
    message: "The page changed; please try again",
  });
  const added = await engine.call("addText", { i: 0, x: 40, y: 200, text: "Added" });
  assert.deepEqual(added, { font: "Helvetica", substitute: false, partly: false });
  await assert.rejects(engine.call("addText", { i: 0, x: 40, y: 220, text: "中" }), {
    message: "No font available for: 中, so nothing was changed",
  });
  await engine.call("undo", {});
  await engine.call("undo", {});
  assert.deepEqual(await engine.call("text", { i: 0 }), lines);
});
