// @ts-check
// Comment mode as a user works it: marking text by dragging, notes placed by
// a click, the card with its replies, editing, moving, deleting, stepping
// across pages, undo and redo of each, and the saved file as other programs
// read it (qpdf) and draw it (pdftoppm).

import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { Key, startApp, tempDir, waitFor } from "../support/e2e/harness.mjs";
import { pdfBytes, qpdfAnnots, qpdfText, textAt, writeBytes } from "../support/pdf/index.mjs";

/** @typedef {import("../support/e2e/harness.mjs").App} App */
/** @typedef {import("../../ui/protocol.js").CommentRecord} CommentRecord */

const LINES = [
  "Revenue grew in every region this year.",
  "Costs stayed flat while headcount rose.",
  "The outlook remains positive.",
];
const lines = LINES.map((text, k) => textAt("F2", 16, 72, 700 - 30 * k, text)).join("\n");
/** Page y of the middle of line k (baseline at 792 − (700 − 30k), letters about 11 points high). */
const lineY = (/** @type {number} */ k) => 92 + 30 * k - 5;

/**
 * Page 1: text. Page 2: text and a note with a reply, as another program wrote it.
 * Page 3: text and a highlight.
 */
function reviewDoc() {
  return pdfBytes([
    { content: lines },
    {
      content: lines,
      extra: (doc, pageObj) => {
        const annots = doc.newArray();
        const noteRef = doc.addObject({
          Type: "Annot",
          Subtype: "Text",
          P: pageObj,
          Rect: [400, 600, 420, 620],
          Contents: "(Please check this.)",
          T: "(Alice)",
          M: "(D:20240905202900-04'00')",
          F: 28,
        });
        annots.push(noteRef);
        annots.push(
          doc.addObject({
            Type: "Annot",
            Subtype: "Text",
            P: pageObj,
            IRT: noteRef,
            Rect: [400, 600, 420, 620],
            Contents: "(Checked, it is right.)",
            T: "(Bob)",
            F: 28,
          }),
        );
        pageObj.put("Annots", annots);
      },
    },
    {
      content: lines,
      extra: (doc, pageObj) => {
        const annots = doc.newArray();
        annots.push(
          doc.addObject({
            Type: "Annot",
            Subtype: "Highlight",
            P: pageObj,
            Rect: [72, 660, 300, 680],
            QuadPoints: [72, 680, 300, 680, 72, 660, 300, 660],
            C: [0, 1, 0],
            Contents: "(Third page)",
            T: "(Carol)",
          }),
        );
        pageObj.put("Annots", annots);
      },
    },
  ]);
}

describe("Comment mode", () => {
  const dir = tempDir();
  const path = writeBytes(dir, "review.pdf", reviewDoc());
  /** @type {App} */
  let app;
  before(async () => {
    app = await startApp({ file: path, env: { USERNAME: "Tess Tester" } });
    await app.waitForDocument("review.pdf");
    await app.waitForPageDrawn(0);
  });
  after(() => app?.stop());

  /**
   * A page point of display position k as a window point.
   * @param {number} k
   * @param {[number, number]} pt
   */
  const at = (k, pt) =>
    app.run(
      (/** @type {number} */ k, /** @type {[number, number]} */ pt) => {
        const box = document.querySelectorAll("#pages > .page")[k].getBoundingClientRect();
        const w = /** @type {any} */ (window);
        const z = (w.quiltern.S.scale * 96) / 72;
        return { x: Math.round(box.left + pt[0] * z), y: Math.round(box.top + pt[1] * z) };
      },
      k,
      pt,
    );
  /** @param {{ x: number, y: number }} from @param {{ x: number, y: number }} to */
  const drag = (from, to) =>
    app.driver
      .actions({ async: true })
      .move(from)
      .press()
      .move({ x: from.x + 8, y: from.y + 2, duration: 50 })
      .move({ x: to.x, y: to.y, duration: 200 })
      .release()
      .perform();
  /** @param {{ x: number, y: number }} point */
  const click = (point) => app.driver.actions({ async: true }).move(point).press().release().perform();
  /** @param {number} src @returns {Promise<CommentRecord[] | null>} */
  const pageComments = (src) =>
    app.run((/** @type {number} */ src) => {
      const entry = /** @type {any} */ (window).quiltern.S.text.get(src);
      return entry ? entry.comments : null;
    }, src);
  /** @param {number} src @param {(list: CommentRecord[]) => boolean} check @param {string} message */
  const waitComments = async (src, check, message) => {
    /** @type {CommentRecord[]} */
    let found = [];
    await waitFor(
      async () => {
        const list = await pageComments(src);
        if (!list) return false;
        found = list;
        return check(list);
      },
      { message },
    );
    return found;
  };
  const info = () => app.run(() => /** @type {HTMLElement} */ (document.getElementById("cInfo")).textContent);
  /** @param {string} text */
  const waitInfo = (text) => waitFor(async () => (await info()) === text, { message: `count "${text}"` });
  const card = () =>
    app.run(() => {
      const c = document.querySelector(".ccard");
      if (!c) return null;
      return {
        author: /** @type {HTMLElement} */ (c.querySelector(".chead b")).textContent,
        text: /** @type {HTMLTextAreaElement} */ (c.querySelector("textarea")).value,
        replies: [...c.querySelectorAll(".creply")].map((r) => r.textContent),
        focused: document.activeElement === c.querySelector("textarea"),
        page: Number(/** @type {HTMLElement} */ (c.closest(".page")).dataset.i),
      };
    });
  const waitCard = () => waitFor(card, { message: "a comment card" });
  const noCard = () => waitFor(async () => (await card()) === null, { message: "the card closed" });
  const historyLength = async () => (await app.docState()).undo;

  test("entering the mode shows the tools, the user's name and the count", async () => {
    await app.click("#commentBtn");
    await app.waitForToast("Drag over text to mark it · click a comment to open it");
    await waitInfo("2 comments");
    const shown = await app.run(() => ({
      tools: getComputedStyle(/** @type {HTMLElement} */ (document.getElementById("commentTools"))).display,
      nav: getComputedStyle(/** @type {HTMLElement} */ (document.getElementById("nav"))).display,
      author: /** @type {HTMLInputElement} */ (document.getElementById("cAuthor")).value,
      tool: /** @type {HTMLElement} */ (document.querySelector(".ctool.sel")).dataset.tool,
      swatch: /** @type {HTMLElement} */ (document.querySelector(".cswatch.sel")).dataset.color,
    }));
    assert.deepEqual(shown, {
      tools: "flex",
      nav: "none",
      author: "Tess Tester",
      tool: "Highlight",
      swatch: "#ffe500",
    });
  });

  test("dragging over text highlights it; Ctrl+Z takes it back and Ctrl+Y brings it again", async () => {
    const seen = (await app.toasts()).length;
    await drag(await at(0, [74, lineY(0)]), await at(0, [250, lineY(0)]));
    await app.waitForToast("Highlighted · click it to add a comment", seen);
    const [made] = await waitComments(0, (l) => l.length === 1, "the highlight on page 1");
    assert.equal(made.type, "Highlight");
    assert.equal(made.author, "Tess Tester");
    assert.ok(made.quads?.length === 1);
    await waitInfo("3 comments");
    assert.equal(await app.title(), "• review.pdf – Quiltern");

    await app.press(Key.CONTROL, "z");
    await waitComments(0, (l) => l.length === 0, "the highlight undone");
    await waitInfo("2 comments");
    await app.press(Key.CONTROL, "y");
    await waitComments(0, (l) => l.length === 1, "the highlight redone");
    await waitInfo("3 comments");
  });

  test("a click on the highlight opens its card; text typed there is kept as one step", async () => {
    const [hl] = /** @type {CommentRecord[]} */ (await pageComments(0));
    const steps = await historyLength();
    await click(await at(0, [hl.rect[0] + 20, (hl.rect[1] + hl.rect[3]) / 2]));
    const opened = await waitCard();
    assert.equal(opened.author, "Tess Tester");
    assert.ok(opened.focused);
    await app.find(".ccard textarea").sendKeys("Check the Q2 figures");
    await app.press(Key.ESCAPE);
    await noCard();
    const [edited] = await waitComments(0, (l) => l[0]?.text === "Check the Q2 figures", "the new text");
    assert.equal(edited.id, hl.id);
    assert.equal(await historyLength(), steps + 1);

    // Reopened and closed with only trailing spaces added: nothing is sent.
    await click(await at(0, [hl.rect[0] + 20, (hl.rect[1] + hl.rect[3]) / 2]));
    await waitCard();
    await app.find(".ccard textarea").sendKeys("   ");
    await app.press(Key.CONTROL, Key.ENTER);
    await noCard();
    assert.equal(await historyLength(), steps + 1);
  });

  test("with the Note tool a click puts a note; dragging it moves it; undo and redo each", async () => {
    await app.click('.ctool[data-tool="Note"]');
    const seen = (await app.toasts()).length;
    const spot = await at(0, [450, 300]);
    await click(spot);
    const fresh = await waitCard();
    assert.equal(fresh.text, "");
    // An empty new note adds nothing.
    await app.press(Key.ESCAPE);
    await noCard();
    await click(spot);
    await waitCard();
    await app.find(".ccard textarea").sendKeys("A sticky note");
    await app.press(Key.ESCAPE);
    await app.waitForToast("Note added · Ctrl+Z to undo", seen);
    const list = await waitComments(0, (l) => l.some((c) => c.type === "Text"), "the note");
    const noteRec = /** @type {CommentRecord} */ (list.find((c) => c.type === "Text"));
    assert.equal(noteRec.text, "A sticky note");
    assert.ok(Math.abs((noteRec.rect[0] + noteRec.rect[2]) / 2 - 450) < 1.5, `${noteRec.rect}`);

    const z = await app.run(() => {
      const w = /** @type {any} */ (window);
      return (w.quiltern.S.scale * 96) / 72;
    });
    const from = await at(0, [
      (noteRec.rect[0] + noteRec.rect[2]) / 2,
      (noteRec.rect[1] + noteRec.rect[3]) / 2,
    ]);
    await drag(from, { x: from.x - Math.round(100 * z), y: from.y + Math.round(50 * z) });
    const moved = await waitComments(
      0,
      (l) => l.some((c) => c.id === noteRec.id && Math.abs(c.rect[0] - noteRec.rect[0] + 100) < 2),
      "the note moved",
    );
    const after = /** @type {CommentRecord} */ (moved.find((c) => c.id === noteRec.id));
    assert.ok(Math.abs(after.rect[1] - noteRec.rect[1] - 50) < 2, `${after.rect}`);

    await app.press(Key.CONTROL, "z");
    await waitComments(
      0,
      (l) => l.some((c) => c.id === noteRec.id && c.rect[0] === noteRec.rect[0]),
      "move undone",
    );
    await app.press(Key.CONTROL, "y");
    await waitComments(
      0,
      (l) => l.some((c) => c.id === noteRec.id && c.rect[0] === after.rect[0]),
      "move redone",
    );
    await app.click('.ctool[data-tool="Highlight"]');
  });

  test("stepping goes from comment to comment across pages, with replies on the card", async () => {
    // The highlight was opened last, so "next" goes on from it: the note below it.
    await app.click("#cNext");
    let opened = await waitCard();
    assert.equal(opened.page, 0);
    assert.equal(opened.text, "A sticky note");
    await app.click("#cNext");
    await waitFor(async () => (await card())?.page === 1, { message: "the card on page 2" });
    opened = await waitCard();
    assert.equal(opened.author, "Alice");
    assert.equal(opened.text, "Please check this.");
    assert.equal(opened.replies.length, 1);
    assert.match(opened.replies[0], /^Bob\s*Checked, it is right\.$/);
    await app.click("#cNext");
    await waitFor(async () => (await card())?.page === 2, { message: "the card on page 3" });
    assert.equal((await card())?.author, "Carol");
    // Wraps to the first.
    await app.click("#cNext");
    await waitFor(async () => (await card())?.page === 0, { message: "back on page 1" });
    await app.click("#cPrev");
    await waitFor(async () => (await card())?.page === 2, { message: "back to page 3" });
    await app.press(Key.ESCAPE);
    await noCard();
  });

  test("the card's bin deletes a comment with its reply; undo brings it back", async () => {
    const seen = (await app.toasts()).length;
    await app.click("#cPrev"); // the last opened was on page 3; previous is the note on page 2
    await waitFor(async () => (await card())?.page === 1, { message: "the card on page 2" });
    await app.click(".ccard .cdel");
    await app.waitForToast("Comment deleted · Ctrl+Z to undo", seen);
    await waitComments(1, (l) => l.length === 0, "page 2 without comments");
    await waitInfo("3 comments");
    await app.press(Key.CONTROL, "z");
    const back = await waitComments(1, (l) => l.length === 1, "the note back");
    assert.equal(back[0].replies.length, 1);
    await waitInfo("4 comments");
  });

  test("Delete in the card's text edits the text; outside it, Delete deletes the comment", async () => {
    await app.click("#cNext"); // after the note on page 2: the highlight on page 3
    await waitFor(async () => (await card())?.page === 2, { message: "the card on page 3" });
    const steps = await historyLength();
    await app.press(Key.BACK_SPACE);
    assert.equal((await card())?.text, "Third pag");
    await app.run(() => /** @type {HTMLElement} */ (document.activeElement).blur());
    const seen = (await app.toasts()).length;
    await app.press(Key.DELETE);
    await app.waitForToast("Comment deleted · Ctrl+Z to undo", seen);
    await waitComments(2, (l) => l.length === 0, "page 3 without comments");
    assert.equal(await historyLength(), steps + 1);
    await app.press(Key.CONTROL, "z");
    const back = await waitComments(2, (l) => l.length === 1, "the highlight back");
    assert.equal(back[0].text, "Third page");
  });

  test("a drag that starts on a highlight marks text; pages left out of the order don't count", async () => {
    const [hl] = /** @type {CommentRecord[]} */ (await pageComments(0));
    const seen = (await app.toasts()).length;
    await app.run(() => {
      /** @type {HTMLElement} */ (document.getElementById("view")).scrollTop = 0;
    });
    await drag(await at(0, [hl.rect[0] + 5, lineY(0)]), await at(0, [200, lineY(1)]));
    await app.waitForToast("Highlighted · click it to add a comment", seen);
    await waitComments(0, (l) => l.length === 3, "a second highlight");
    await waitInfo("5 comments");
    await app.press(Key.CONTROL, "z");
    await waitInfo("4 comments");

    // As if page 3 were deleted in Pages mode.
    await app.run(() => /** @type {any} */ (window).quiltern.commit([0, 1]));
    await waitInfo("3 comments");
    await app.press(Key.CONTROL, "z");
    await waitInfo("4 comments");
  });

  test("outside Comment mode a click on a note opens its card", async () => {
    await app.press(Key.ESCAPE); // leaves Comment mode
    await waitFor(() => app.run(() => !document.body.classList.contains("commentMode")), {
      message: "mode off",
    });
    const list = /** @type {CommentRecord[]} */ (await pageComments(0));
    const noteRec = /** @type {CommentRecord} */ (list.find((c) => c.type === "Text"));
    await app.run(() => {
      /** @type {HTMLElement} */ (document.getElementById("view")).scrollTop = 0;
    });
    await click(
      await at(0, [(noteRec.rect[0] + noteRec.rect[2]) / 2, (noteRec.rect[1] + noteRec.rect[3]) / 2]),
    );
    const opened = await waitCard();
    assert.equal(opened.text, "A sticky note");
    await click(await at(0, [300, 600]));
    await noCard();
  });

  test("the saved file holds standard annotations that qpdf reads and pdftoppm draws", async () => {
    const seen = (await app.toasts()).length;
    await app.press(Key.CONTROL, "s");
    await app.waitForToast("Saved review.pdf", seen);
    const pages = qpdfAnnots(path);
    const kinds = pages.map((annots) => annots.map((a) => a["/Subtype"]).filter((s) => s !== "/Popup"));
    assert.deepEqual(kinds, [["/Highlight", "/Text"], ["/Text", "/Text"], ["/Highlight"]]);
    const [hl, noteDict] = pages[0].filter((a) => a["/Subtype"] !== "/Popup");
    assert.equal(qpdfText(hl["/Contents"]), "Check the Q2 figures");
    assert.equal(qpdfText(hl["/T"]), "Tess Tester");
    assert.equal(qpdfText(noteDict["/Contents"]), "A sticky note");
    assert.ok(qpdfText(noteDict["/M"])?.startsWith("D:"));
    assert.ok(pages[0].some((a) => a.ref === noteDict["/Popup"] && a["/Subtype"] === "/Popup"));
    assert.equal(qpdfText(pages[1][1]["/T"]), "Bob");

    // pdftoppm draws the highlight (yellow behind the first line) and the note's icon.
    const out = join(dir, "page1");
    const run = spawnSync("pdftoppm", ["-r", "72", "-f", "1", "-l", "1", "-singlefile", path, out]);
    assert.equal(run.status, 0, String(run.stderr));
    const ppm = readFileSync(`${out}.ppm`);
    const pixel = pixelAt(ppm);
    let yellow = 0;
    for (let x = 80; x < 240; x++) {
      for (let y = lineY(0) - 8; y < lineY(0) + 8; y++) {
        const [r, g, b] = pixel(x, y);
        if (r > 200 && g > 180 && b < 120) yellow++;
      }
    }
    assert.ok(yellow > 500, `the highlight is drawn (${yellow} yellow pixels)`);
    const saved = qpdfAnnots(path)[0].find((a) => a["/Subtype"] === "/Text");
    const [x0, , x1, y1] = /** @type {number[]} */ (saved?.["/Rect"]);
    let inked = 0;
    for (let x = Math.ceil(x0); x < x1; x++) {
      for (let y = Math.ceil(792 - y1); y < 792 - y1 + 18; y++) {
        const [pr, pg, pb] = pixel(x, y);
        if (pr + pg + pb < 600) inked++;
      }
    }
    assert.ok(inked > 20, `the note's icon is drawn (${inked} pixels)`);
  });
});

/**
 * Reads a binary PPM (P6) and answers a function giving [r, g, b] at (x, y).
 * @param {Buffer} ppm
 */
function pixelAt(ppm) {
  const header = /^P6\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(ppm.subarray(0, 64).toString("latin1"));
  if (!header) throw new Error("not a PPM");
  const w = Number(header[1]);
  const start = header[0].length;
  return (/** @type {number} */ x, /** @type {number} */ y) => {
    const at = start + (Math.round(y) * w + Math.round(x)) * 3;
    return [ppm[at], ppm[at + 1], ppm[at + 2]];
  };
}
