// @ts-check
// The window without a mouse, on one program: the document scrolls from the
// keyboard wherever the focus is but in a text field, and Pages mode's grid
// is one Tab stop whose tiles are reached, selected, moved and opened with keys.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { Key, startApp, tempDir, waitFor } from "../support/e2e/harness.mjs";
import { enterPages, inPagesMode, pagesState } from "../support/e2e/pages-grid.mjs";
import { longPdfBytes } from "../support/e2e/view-fixtures.mjs";
import { writeBytes } from "../support/pdf/index.mjs";

const dir = tempDir();
const path = writeBytes(dir, "long.pdf", longPdfBytes());

describe("the keyboard alone", () => {
  /** @type {import("../support/e2e/harness.mjs").App} */
  let app;
  before(async () => {
    app = await startApp({ file: path });
    await app.waitForDocument("long.pdf");
  });
  after(() => app?.stop());

  /** @param {string} id the element to scroll */
  const scroll = (id) =>
    app.run((/** @type {string} */ id) => {
      const area = /** @type {HTMLElement} */ (document.getElementById(id));
      return { top: area.scrollTop, max: area.scrollHeight - area.clientHeight, screen: area.clientHeight };
    }, id);
  /** @param {string} id @param {number} top */
  const scrollTo = (id, top) =>
    app.run(
      (/** @type {string} */ id, /** @type {number} */ top) => {
        /** @type {HTMLElement} */ (document.getElementById(id)).scrollTop = top;
      },
      id,
      top,
    );
  /** @param {string | null} id the element to focus, or none (the body) */
  const focus = (id) =>
    app.run((/** @type {string | null} */ id) => {
      /** @type {HTMLElement} */ (document.activeElement)?.blur?.();
      if (id) /** @type {HTMLElement} */ (document.getElementById(id)).focus();
    }, id);
  const focused = () =>
    app.run(() => {
      const at = /** @type {HTMLElement} */ (document.activeElement);
      return {
        id: at.id,
        role: at.getAttribute("role"),
        label: at.getAttribute("aria-label"),
        selected: at.getAttribute("aria-selected"),
        inGrid: !!at.closest("#grid"),
      };
    });

  test("the page view scrolls with the page keys, Space, arrows, Home and End from the body and from buttons", async () => {
    const { screen, max } = await scroll("view");
    const cases = [
      // [focus, keys, start, expected move: "+screen", "-screen", "+line", "-line", "top", "bottom"]
      [null, [Key.PAGE_DOWN], 0, "+screen"],
      [null, [Key.PAGE_UP], 3000, "-screen"],
      [null, [Key.SPACE], 0, "+screen"],
      [null, [Key.SHIFT, Key.SPACE], 3000, "-screen"],
      [null, [Key.ARROW_DOWN], 0, "+line"],
      [null, [Key.ARROW_UP], 3000, "-line"],
      [null, [Key.END], 0, "bottom"],
      [null, [Key.HOME], 3000, "top"],
      [null, [Key.CONTROL, Key.END], 0, "bottom"],
      [null, [Key.CONTROL, Key.HOME], 3000, "top"],
      ["zin", [Key.PAGE_DOWN], 0, "+screen"],
      ["zin", [Key.ARROW_DOWN], 0, "+line"],
    ];
    for (const [id, keys, start, move] of /** @type {[string | null, string[], number, string][]} */ (
      cases
    )) {
      await scrollTo("view", start);
      await focus(id);
      await app.press(...keys);
      const want =
        {
          "+screen": start + screen * 0.9,
          "-screen": start - screen * 0.9,
          "+line": start + 40,
          "-line": start - 40,
          top: 0,
          bottom: max,
        }[move] ?? NaN;
      await waitFor(async () => Math.abs((await scroll("view")).top - want) <= 2, {
        message: `${keys.join("+")} from ${id ?? "the body"} at ${start}: ${move}`,
      });
    }
  });

  test("keys typed into a field stay in the field", async () => {
    for (const id of ["pnum", "zoomv"]) {
      // Focus first: leaving the page field for the next one may go to its page.
      await focus(id);
      await scrollTo("view", 1000);
      await app.press(Key.PAGE_DOWN);
      await app.press(Key.END);
      await app.press(Key.SPACE);
      assert.equal((await scroll("view")).top, 1000, id);
      await app.press(Key.ESCAPE);
    }
    await focus(null);
  });

  test("Pages mode: the grid scrolls from the toolbar; Tab reaches it as one stop", async () => {
    await scrollTo("view", 0);
    await enterPages(app);
    await focus("pagesBtn");
    await scrollTo("grid", 0);
    await app.press(Key.PAGE_DOWN);
    await waitFor(async () => (await scroll("grid")).top > 0, { message: "the grid to scroll" });
    await scrollTo("grid", 0);
    // Save As is the toolbar's last control; the next Tab reaches the grid's tile for page 1.
    await focus("saveBtn");
    await app.press(Key.TAB);
    assert.deepEqual(await focused(), {
      id: "",
      role: "option",
      label: "Page 1",
      selected: "false",
      inGrid: true,
    });
    await app.press(Key.TAB);
    assert.equal((await focused()).inGrid, false, "the grid is one Tab stop");
    await app.press(Key.SHIFT, Key.TAB);
    assert.equal((await focused()).label, "Page 1");
    assert.deepEqual(
      await app.run(() => {
        const grid = /** @type {HTMLElement} */ (document.getElementById("grid"));
        return [
          grid.getAttribute("role"),
          grid.getAttribute("aria-multiselectable"),
          grid.getAttribute("aria-label"),
        ];
      }),
      ["listbox", "true", "Pages"],
    );
  });

  test("arrows move the focus ring, Space and Shift with arrows select, Alt with arrows moves, Enter opens", async () => {
    await app.press(Key.ARROW_RIGHT);
    assert.deepEqual(await focused(), {
      id: "",
      role: "option",
      label: "Page 2",
      selected: "false",
      inGrid: true,
    });
    assert.deepEqual((await pagesState(app)).sel, [], "arrows alone leave the selection");
    await app.press(Key.SPACE);
    assert.equal((await focused()).selected, "true");
    await app.press(Key.SHIFT, Key.ARROW_RIGHT);
    await app.press(Key.SHIFT, Key.ARROW_RIGHT);
    assert.deepEqual((await pagesState(app)).sel, [1, 2, 3]);
    assert.equal((await focused()).label, "Page 4");
    // Ctrl moves the ring alone; Space toggles a page into the selection.
    await app.press(Key.CONTROL, Key.ARROW_RIGHT);
    await app.press(Key.CONTROL, Key.ARROW_RIGHT);
    await app.press(Key.SPACE);
    assert.deepEqual((await pagesState(app)).sel, [1, 2, 3, 5]);
    await app.press(Key.SPACE);
    assert.deepEqual((await pagesState(app)).sel, [1, 2, 3]);
    // The arrows down a row land on the tile below.
    const below = await app.run(() => {
      const at = /** @type {HTMLElement} */ (document.activeElement);
      const tiles = [...document.querySelectorAll("#grid .tile")].map((t) => /** @type {HTMLElement} */ (t));
      const k = tiles.indexOf(at);
      return tiles
        .find((t, j) => j > k && t.offsetTop > at.offsetTop && Math.abs(t.offsetLeft - at.offsetLeft) < 2)
        ?.getAttribute("aria-label");
    });
    await app.press(Key.ARROW_DOWN);
    assert.equal((await focused()).label, below);
    await app.press(Key.ARROW_UP);
    // Alt+Left moves the selected pages one place back; the ring stays in the grid.
    await app.press(Key.ALT, Key.ARROW_LEFT);
    await waitFor(async () => (await pagesState(app)).order.slice(0, 5).join() === "1,2,3,0,4", {
      message: "pages 2–4 before page 1",
    });
    assert.equal((await focused()).inGrid, true, "the focus stays in the grid after the move");
    await app.press(Key.ALT, Key.END);
    await waitFor(async () => (await pagesState(app)).order.slice(-3).join() === "1,2,3", {
      message: "pages 2–4 at the end",
    });
    assert.match(
      await app.run(() => /** @type {HTMLElement} */ (document.getElementById("pagesBtn")).title),
      /Alt\+arrows move the selected pages/,
    );
    await app.press(Key.CONTROL, "z");
    await app.press(Key.CONTROL, "z");
    await waitFor(async () => (await pagesState(app)).order.slice(0, 5).join() === "0,1,2,3,4", {
      message: "the moves undone",
    });
    // Enter opens the page under the ring in the page view.
    await app.press(Key.HOME);
    await app.press(Key.ARROW_RIGHT);
    await app.press(Key.ARROW_RIGHT);
    assert.equal((await focused()).label, "Page 3");
    await app.press(Key.ENTER);
    await waitFor(async () => !(await inPagesMode(app)), { message: "Pages mode off" });
    await waitFor(async () => (await app.view()).pnum === "3", { message: "page 3 shown" });
    await waitFor(async () => (await focused()).id === "view", {
      message: "the page view to take the focus",
    });
  });
});
