// @ts-check
// Edit mode as a user works it: clicking a line opens a box styled like it,
// Enter applies, Escape sends nothing, clicking away applies, Enter then a
// click away sends one change, refusals and rotated lines show their
// messages, added text lands where clicked, undo and redo, the box at 200 %,
// and a saved letter read by other readers.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, describe, test } from "node:test";
import { By, Key, startApp, tempDir, waitFor } from "../support/e2e/harness.mjs";
import { pdfBytes, textAt, writeBytes } from "../support/pdf/index.mjs";

const ENTERED = "Click a line to change it, or click empty space to add text";
const ROTATED = "Rotated or vertical text can't be edited yet";

/** A one-page letter in Helvetica 12 pt, and one line turned a quarter. */
const LINES = [
  [72, 720, "Dear Alice Smith,"],
  [72, 700, "15 March 2026"],
  [72, 670, "Thank you for your letter of last week."],
  [72, 655, "We will reply in full soon."],
  [72, 600, "Kind regards,  "],
];
const letterBytes = () =>
  pdfBytes([
    {
      box: [0, 0, 612, 792],
      content:
        LINES.map(([x, y, text]) => textAt("F2", 12, Number(x), Number(y), String(text))).join("\n") +
        "\nBT /F2 12 Tf 0 1 -1 0 500 300 Tm (Sideways note) Tj ET",
    },
  ]);

/**
 * A page as another reader draws it: pdftoppm at 72 dpi in grey.
 * @param {string} file
 */
function popplerGrey(file) {
  const pgm = execFileSync("pdftoppm", ["-r", "72", "-gray", "-singlefile", file]);
  // P5, width, height, maxval, then one byte per pixel.
  const header = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(pgm.subarray(0, 40).toString("latin1"));
  assert.ok(header, "a PGM from pdftoppm");
  const [head, w, h] = header;
  return { w: Number(w), h: Number(h), px: pgm.subarray(head.length) };
}

describe("Edit mode", () => {
  const dir = tempDir();
  const path = writeBytes(dir, "letter.pdf", letterBytes());
  const original = writeBytes(dir, "original.pdf", letterBytes());
  /** @type {import("../support/e2e/harness.mjs").App} */
  let app;
  before(async () => {
    app = await startApp({ file: path });
    await app.waitForDocument("letter.pdf");
    await app.waitForPageDrawn(0);
  });
  after(() => app?.stop());

  /** The page's lines as the engine read them last (page 0). */
  const lines = () =>
    app.run(() => {
      const entry = /** @type {any} */ (window).quiltern.S.text.get(0);
      return entry ? entry.lines : null;
    });
  /** @param {string} text */
  const waitForLine = (text) =>
    waitFor(async () => ((await lines()) ?? []).find((/** @type {any} */ l) => l.text.trim() === text), {
      message: `a line "${text}"`,
    });
  /** @param {string} text */
  const spanCss = async (text) => {
    await waitForLine(text);
    // The text layer is built from the page's text after the view pauses, so it can trail the text.
    const idx = await waitFor(
      () =>
        app.run(
          (/** @type {string} */ t) =>
            [...document.querySelectorAll("#pages .page .textLayer span")]
              .find((s) => s.textContent?.trim() === t)
              ?.getAttribute("data-idx") ?? null,
          text,
        ),
      { message: `a span for "${text}"` },
    );
    return `#pages .page .textLayer span[data-idx="${idx}"]`;
  };
  /** @param {string} text */
  const clickLine = async (text) => app.click(await spanCss(text));
  /** What the open box shows and where, or null. */
  const box = () =>
    app.run(() => {
      const input = /** @type {HTMLInputElement | null} */ (document.querySelector("#pages input.editor"));
      if (!input) return null;
      const page = /** @type {HTMLElement} */ (input.parentElement);
      const r = input.getBoundingClientRect();
      const p = page.getBoundingClientRect();
      const style = getComputedStyle(input);
      return {
        value: input.value,
        focused: document.activeElement === input,
        busy: input.classList.contains("busy"),
        left: r.left - p.left,
        top: r.top - p.top,
        width: r.width,
        height: r.height,
        fontSize: parseFloat(style.fontSize),
        fontFamily: style.fontFamily,
      };
    });
  const waitForBox = () => waitFor(box, { message: "an edit box" });
  const waitForNoBox = () => waitFor(async () => (await box()) === null, { message: "no edit box" });
  const history = async () => {
    const s = await app.docState();
    return { undo: s.undo, redo: s.redo };
  };
  /** Replaces the open box's text as typing would. @param {string} text */
  const retype = async (text) => {
    const input = await app.driver.findElement(By.css("#pages input.editor"));
    await app.press(Key.CONTROL, "a");
    await input.sendKeys(Key.BACK_SPACE, text);
  };
  /** Clicks page 0 at (x, y) points from its top-left corner. @param {number} x @param {number} y */
  const clickPageAt = async (x, y) => {
    const at = await app.run(
      (/** @type {number} */ px, /** @type {number} */ py) => {
        const page = /** @type {HTMLElement} */ (document.querySelector("#pages .page"));
        const z = /** @type {any} */ (window).quiltern.S.scale * (96 / 72);
        const top = page.getBoundingClientRect().top + py * z;
        // Bring the spot into the view first.
        document.getElementById("view")?.scrollBy(0, top - window.innerHeight / 2);
        const r = page.getBoundingClientRect();
        return { x: Math.round(r.left + px * z), y: Math.round(r.top + py * z) };
      },
      x,
      y,
    );
    await app.driver
      .actions({ async: true })
      .move({ origin: "viewport", x: at.x, y: at.y })
      .press()
      .release()
      .perform();
  };

  test("entering shows how it works; a line opens a box styled like it", async () => {
    const seen = (await app.toasts()).length;
    await app.click("#editBtn");
    await app.waitForToast(ENTERED, seen);
    await clickLine("Dear Alice Smith,");
    const b = await waitForBox();
    assert.equal(b.value, "Dear Alice Smith,");
    assert.ok(b.focused);
    assert.match(b.fontFamily, /Arial/);
    // 12 pt at 100 %: 16 px type, 1.3 × 16 high, 3 px left of the line, top at base − 0.95 × size.
    assert.ok(Math.abs(b.fontSize - 16) < 0.01, `font size ${b.fontSize}`);
    assert.ok(Math.abs(b.height - 20.8) < 0.6, `height ${b.height}`);
    assert.ok(Math.abs(b.left - (72 * 96) / 72 + 3) < 1, `left ${b.left}`);
    assert.ok(Math.abs(b.top - (72 - 0.95 * 12) * (96 / 72)) < 1, `top ${b.top}`);
    assert.ok(b.width >= 180);
  });

  test("Escape closes the box and sends nothing", async () => {
    await retype("Dear Bob Jones,");
    await app.press(Key.ESCAPE);
    await waitForNoBox();
    assert.deepEqual(await history(), { undo: 0, redo: 0 });
    assert.ok(await app.run(() => document.body.classList.contains("editMode")), "still in Edit mode");
    await waitForLine("Dear Alice Smith,");
  });

  test("typing grows the box; Enter applies the change as one history entry", async () => {
    await clickLine("Dear Alice Smith,");
    const first = await waitForBox();
    await retype("Dear Professor Alexandra Montgomery-Richardson of the Royal Academy,");
    const grown = await box();
    assert.ok(grown && grown.width > first.width, "the box grew");
    await app.press(Key.ENTER);
    await waitForNoBox();
    await waitForLine("Dear Professor Alexandra Montgomery-Richardson of the Royal Academy,");
    assert.deepEqual(await history(), { undo: 1, redo: 0 });
    await app.waitForTitle("• letter.pdf – Quiltern");
  });

  test("undo and redo take the change back and bring it again", async () => {
    let seen = (await app.toasts()).length;
    await app.press(Key.CONTROL, "z");
    seen = await app.waitForToast("Undone", seen);
    await waitForLine("Dear Alice Smith,");
    assert.deepEqual(await history(), { undo: 0, redo: 1 });
    await app.press(Key.CONTROL, "y");
    await app.waitForToast("Redone", seen);
    await waitForLine("Dear Professor Alexandra Montgomery-Richardson of the Royal Academy,");
    assert.deepEqual(await history(), { undo: 1, redo: 0 });
  });

  test("clicking another line applies the open box only; a second click opens that line", async () => {
    await clickLine("15 March 2026");
    await waitForBox();
    await retype("16 March 2026");
    await clickLine("We will reply in full soon.");
    await waitForLine("16 March 2026");
    await waitForNoBox();
    assert.equal((await history()).undo, 2);
    await clickLine("We will reply in full soon.");
    assert.equal((await waitForBox()).value, "We will reply in full soon.");
    await app.press(Key.ESCAPE);
    await waitForNoBox();
  });

  test("Enter then a click away sends the change once", async () => {
    await clickLine("16 March 2026");
    await waitForBox();
    // Both inside one turn of the page, so the click surely comes while the engine works.
    const during = await app.run(() => {
      const input = /** @type {HTMLInputElement} */ (document.querySelector("#pages input.editor"));
      input.value = "17 March 2026";
      input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
      const busy = input.classList.contains("busy");
      const other = [...document.querySelectorAll("#pages .textLayer span")].find((s) =>
        s.textContent?.startsWith("Thank you"),
      );
      /** @type {HTMLElement} */ (other).click();
      input.blur();
      return { busy };
    });
    assert.ok(during.busy, "the box was busy after Enter");
    await waitForLine("17 March 2026");
    await waitForNoBox();
    assert.equal((await history()).undo, 3);
    // One undo restores the line: a second request would have left another step (or a refusal).
    const seen = (await app.toasts()).length;
    await app.press(Key.CONTROL, "z");
    await app.waitForToast("Undone", seen);
    await waitForLine("16 March 2026");
    assert.ok(!(await app.toasts()).slice(seen).some((t) => t.includes("page changed")));
    await app.press(Key.CONTROL, "y");
    await waitForLine("17 March 2026");
  });

  test("a box closed unchanged, or with only trailing space typed back, sends nothing", async () => {
    const before = (await history()).undo;
    await clickLine("We will reply in full soon.");
    await waitForBox();
    await app.press(Key.ENTER);
    await waitForNoBox();
    await clickLine("Kind regards,");
    assert.equal((await waitForBox()).value, "Kind regards,");
    await app.press(Key.END, "  ", Key.ENTER);
    await waitForNoBox();
    await clickPageAt(300, 500);
    await waitForBox();
    await app.press(" ", " ", Key.ENTER);
    await waitForNoBox();
    assert.equal((await history()).undo, before);
  });

  test("a refused change shows the engine's message and the line stays", async () => {
    const before = (await history()).undo;
    const seen = (await app.toasts()).length;
    await clickLine("We will reply in full soon.");
    await waitForBox();
    await app.run(() => {
      const input = /** @type {HTMLInputElement} */ (document.querySelector("#pages input.editor"));
      input.value += " 漢";
      input.dispatchEvent(new Event("input"));
    });
    await app.press(Key.ENTER);
    await app.waitForToast("No font available for: 漢, so nothing was changed", seen);
    await waitForNoBox();
    await waitForLine("We will reply in full soon.");
    assert.equal((await history()).undo, before);
  });

  test("a rotated line says it can't be edited", async () => {
    const seen = (await app.toasts()).length;
    await clickLine("Sideways note");
    await app.waitForToast(ROTATED, seen);
    assert.equal(await box(), null);
  });

  test("added text is 11 pt black Helvetica with its baseline 3.85 pt below the click", async () => {
    const before = (await history()).undo;
    await clickPageAt(100, 400);
    const b = await waitForBox();
    assert.equal(b.value, "");
    await app.press("A sentence added.", Key.ENTER);
    const line = await waitForLine("A sentence added.");
    assert.equal((await history()).undo, before + 1);
    assert.ok(Math.abs(line.size - 11) < 0.01, `size ${line.size}`);
    assert.ok(Math.abs(line.x - 100) < 1.5, `x ${line.x}`);
    assert.ok(Math.abs(line.base - 403.85) < 1, `base ${line.base}`);
    assert.deepEqual(line.color, [0, 0, 0]);
  });

  test("at 200 % a 12 pt line gets 32 px type in a box 41.6 px high", async () => {
    await app.run(() => {
      const field = /** @type {HTMLInputElement} */ (document.getElementById("zoomv"));
      field.value = "200%";
      field.dispatchEvent(new Event("change"));
    });
    await app.waitForPageDrawn(0);
    await clickLine("We will reply in full soon.");
    const b = await waitForBox();
    assert.ok(Math.abs(b.fontSize - 32) < 0.01, `font size ${b.fontSize}`);
    assert.ok(Math.abs(b.height - 41.6) < 0.6, `height ${b.height}`);
    assert.ok(Math.abs(b.top - (792 - 655 - 0.95 * 12) * (192 / 72)) < 1.5, `top ${b.top}`);
    await app.press(Key.ESCAPE);
    await waitForNoBox();
  });

  test("Ctrl+S in the box applies it and saves; the letter reads with the changes in other readers", async () => {
    await clickLine("We will reply in full soon.");
    await waitForBox();
    await retype("We will reply in full tomorrow.");
    await app.press(Key.CONTROL, "s");
    await waitForNoBox();
    await app.waitForTitle("letter.pdf – Quiltern");
    const text = execFileSync("pdftotext", ["-layout", path, "-"], { encoding: "utf8" });
    for (const expected of [
      "Dear Professor Alexandra Montgomery-Richardson of the Royal Academy,",
      "17 March 2026",
      "Thank you for your letter of last week.",
      "We will reply in full tomorrow.",
      "A sentence added.",
    ]) {
      assert.ok(text.includes(expected), `"${expected}" in:\n${text}`);
    }
    assert.ok(!text.includes("Alice") && !text.includes("15 March"), text);

    // Nothing else moved: outside the rows of the changed and added lines
    // (points from the top, with room for ascenders and descenders), the
    // saved page draws as the original did.
    const before = popplerGrey(original);
    const now = popplerGrey(path);
    assert.deepEqual([now.w, now.h], [before.w, before.h]);
    const changedRows = [792 - 720, 792 - 700, 792 - 655, 403.85].map((base) => [base - 14, base + 5]);
    let moved = 0;
    for (let y = 0; y < now.h; y++) {
      if (changedRows.some(([a, b]) => y >= a && y < b)) continue;
      for (let x = 0; x < now.w; x++) if (now.px[y * now.w + x] !== before.px[y * now.w + x]) moved++;
    }
    assert.equal(moved, 0, "pixels outside the edited lines changed");
  });
});
