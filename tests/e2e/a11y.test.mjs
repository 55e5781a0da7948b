// @ts-check
// The accessibility checker in the main states of the window, light and dark,
// with no serious or critical violation; and the names, states and focus
// returns that a screen reader and a keyboard user depend on. One program for
// the light theme (empty, the password prompt, then the document), one for
// the dark.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { axeViolations } from "../support/e2e/axe.mjs";
import { Key, startApp, tempDir, waitFor } from "../support/e2e/harness.mjs";
import { enterPages, inPagesMode } from "../support/e2e/pages-grid.mjs";
import { longPdfBytes } from "../support/e2e/view-fixtures.mjs";
import { writeBytes, writeTextPdf } from "../support/pdf/index.mjs";

/** @typedef {import("../support/e2e/harness.mjs").App} App */

const dir = tempDir();
const locked = writeTextPdf(dir, "locked.pdf", { pages: ["one", "two", "three"], password: "secret" });
const long = writeBytes(dir, "long.pdf", longPdfBytes());

/** @param {App} app */
const menuShown = (app) => app.run(() => !document.getElementById("fileMenu")?.hidden);
/** @param {App} app */
const popShown = (app) => app.run(() => !document.getElementById("pop")?.hidden);
/** @param {App} app */
const focusedId = (app) => app.run(() => document.activeElement?.id ?? "");

/**
 * The states of an open document that the checker sees, each from the window
 * reading with nothing open and back to it. A mode adds its states here, one line each.
 * @type {{ name: string, enter: (app: App) => Promise<unknown>, leave?: (app: App) => Promise<unknown> }[]}
 */
const STATES = [
  { name: "reading", enter: async () => {} },
  { name: "the File menu", enter: (app) => app.press(Key.ALT, "f"), leave: (app) => app.press(Key.ESCAPE) },
  { name: "the Tidy pop-up", enter: (app) => app.click("#tidyBtn"), leave: (app) => app.press(Key.ESCAPE) },
  {
    name: "Pages mode",
    enter: (app) => enterPages(app).then(() => app.press(Key.CONTROL, "a")),
    leave: (app) => app.click("#pagesBtn"),
  },
  { name: "Edit mode", enter: (app) => app.click("#editBtn"), leave: allModesOff },
  { name: "Redact mode", enter: (app) => app.click("#redactBtn"), leave: allModesOff },
  { name: "Comment mode", enter: (app) => app.click("#commentBtn"), leave: allModesOff },
  {
    name: "the signature dialog",
    enter: (app) => app.click("#signBtn").then(() => shown(app, "sigDlg")),
    leave: (app) => app.click("#sigCancel").then(() => allModesOff(app)),
  },
  {
    name: "the share dialog",
    enter: (app) => app.click("#shareBtn").then(() => shown(app, "shareDlg")),
    leave: (app) => app.click("#shCancel"),
  },
];

/**
 * Waits until the element with this id shows.
 * @param {App} app
 * @param {string} id
 */
function shown(app, id) {
  return app.waitFor(() => app.run((id) => !document.getElementById(id)?.hidden, id), {
    message: `#${id} shown`,
  });
}

/**
 * Switches every mode off, as a click on its pressed button does, and waits until none is on.
 * @param {App} app
 */
async function allModesOff(app) {
  await app.run(() => {
    for (const b of document.querySelectorAll('button[aria-pressed="true"]'))
      /** @type {HTMLElement} */ (b).click();
  });
  await app.waitFor(() => app.run(() => !document.querySelector('button[aria-pressed="true"]')), {
    message: "every mode off",
  });
}

/**
 * Runs the checker in every state of STATES.
 * @param {App} app
 * @param {string} theme
 */
async function checkStates(app, theme) {
  for (const state of STATES) {
    await state.enter(app);
    // Colours are measured once fades and slides (a message coming in) have ended.
    await app.waitFor(() => app.run(() => document.getAnimations().length === 0), {
      message: `${state.name}: animations ended`,
    });
    assert.deepEqual(await axeViolations(app), [], `${state.name} (${theme})`);
    await state.leave?.(app);
  }
}

describe("accessibility in the light theme", () => {
  /** @type {App} */
  let app;
  before(async () => {
    app = await startApp();
    await app.waitForEngine();
  });
  after(() => app?.stop());

  test("the empty window and the password prompt pass the checker; the prompt gives the focus back", async () => {
    assert.deepEqual(await axeViolations(app), [], "the empty window");
    await app.run(() => document.getElementById("fileBtn")?.focus());
    await app.answerDialogs(locked);
    await app.press(Key.ALT, "f");
    await app.press(Key.ENTER);
    await app.waitForPrompt(1);
    assert.deepEqual(await axeViolations(app), [], "the password prompt");
    await app.answerPrompt("secret");
    await app.waitForDocument("locked.pdf");
    assert.equal(await focusedId(app), "fileBtn", "the focus is back on File");
  });

  test("the document's states pass the checker", async () => {
    await checkStates(app, "light");
  });

  test("names, roles and states: mode buttons pressed, File and Tidy open something, the fields named", async () => {
    const facts = () =>
      app.run(() => {
        const $ = (/** @type {string} */ id) => /** @type {HTMLElement} */ (document.getElementById(id));
        const pnum = $("pnum");
        return {
          pages: $("pagesBtn").getAttribute("aria-pressed"),
          edit: $("editBtn").getAttribute("aria-pressed"),
          file: [$("fileBtn").getAttribute("aria-haspopup"), $("fileBtn").getAttribute("aria-expanded")],
          tidy: [$("tidyBtn").getAttribute("aria-haspopup"), $("tidyBtn").getAttribute("aria-expanded")],
          tidyState: $("tidyState").textContent,
          pnum: [pnum.getAttribute("aria-label"), $(pnum.getAttribute("aria-describedby") ?? "").textContent],
          zoom: $("zoomv").getAttribute("aria-label"),
        };
      });
    assert.deepEqual(await facts(), {
      pages: "false",
      edit: "false",
      file: ["menu", "false"],
      tidy: ["dialog", "false"],
      tidyState: "on",
      pnum: ["Page number", "/ 3"],
      zoom: "Zoom",
    });
    await app.click("#pagesBtn");
    await app.click("#tidyBtn");
    await app.click("#tidyOn");
    const inPages = await facts();
    assert.equal(inPages.pages, "true");
    assert.deepEqual(inPages.tidy, ["dialog", "true"]);
    assert.equal(inPages.tidyState, "off");
    await app.click("#tidyOn");
    await app.press(Key.ESCAPE);
    await app.click("#pagesBtn");
    await waitFor(async () => !(await inPagesMode(app)), { message: "Pages mode off" });
    assert.equal((await facts()).pages, "false");
  });

  test("the focus goes back to where it came from after the File menu, the Tidy pop-up and a field's Enter", async () => {
    // The menu, opened and closed from the keyboard on the File button.
    await app.run(() => document.getElementById("fileBtn")?.focus());
    await app.press(Key.ENTER);
    await waitFor(() => menuShown(app), { message: "the File menu" });
    assert.equal(await focusedId(app), "miOpen");
    await app.press(Key.ESCAPE);
    await waitFor(async () => !(await menuShown(app)), { message: "the menu to close" });
    assert.equal(await focusedId(app), "fileBtn");
    // The Tidy pop-up: its switch takes the focus, Escape gives it back.
    await app.run(() => document.getElementById("tidyBtn")?.focus());
    await app.press(Key.ENTER);
    await waitFor(() => popShown(app), { message: "the Tidy pop-up" });
    assert.equal(await focusedId(app), "tidyOn");
    await app.press(Key.ESCAPE);
    await waitFor(async () => !(await popShown(app)), { message: "the pop-up to close" });
    assert.equal(await focusedId(app), "tidyBtn");
    // The page field, reached with Tab from the button before it.
    await app.run(() => document.getElementById("pagesBtn")?.focus());
    await app.press(Key.TAB);
    assert.equal(await focusedId(app), "pnum");
    await app.press("3", Key.ENTER);
    await waitFor(async () => (await app.view()).pnum === "3", { message: "page 3" });
    assert.equal(await focusedId(app), "pagesBtn");
  });
});

describe("accessibility in the dark theme", () => {
  /** @type {App} */
  let app;
  before(async () => {
    app = await startApp({ file: long, env: { GTK_THEME: "Adwaita:dark" } });
    await app.waitForDocument("long.pdf");
    await waitFor(() => app.run(() => matchMedia("(prefers-color-scheme: dark)").matches), {
      message: "the dark theme",
    });
  });
  after(() => app?.stop());

  test("the document's states pass the checker", async () => {
    await app.waitForPageDrawn(0);
    await checkStates(app, "dark");
  });

  test("links on a page are in the Tab order, named, and followed with Enter", async () => {
    await app.waitFor(
      () => app.run(() => document.querySelectorAll('#pages .page[data-i="0"] .linkLayer .link').length),
      {
        message: "page 1's links",
      },
    );
    const links = await app.run(() =>
      [...document.querySelectorAll('#pages .page[data-i="0"] .linkLayer .link')].map((a) => ({
        role: a.getAttribute("role"),
        name: a.getAttribute("aria-label") ?? "",
        tab: /** @type {HTMLElement} */ (a).tabIndex,
      })),
    );
    assert.ok(links.length > 0);
    for (const link of links) {
      assert.equal(link.role, "link");
      assert.equal(link.tab, 0);
      assert.ok(link.name.length > 0, "every link has a name");
    }
    const inside = links.findIndex((l) => /^Go to page \d+$/.test(l.name));
    assert.ok(inside >= 0, "a link inside the document is named by its page");
    const target = Number(/\d+$/.exec(links[inside].name)?.[0]);
    await app.run((/** @type {number} */ k) => {
      const all = document.querySelectorAll('#pages .page[data-i="0"] .linkLayer .link');
      /** @type {HTMLElement} */ (all[k]).focus();
    }, inside);
    await app.press(Key.ENTER);
    await waitFor(async () => (await app.view()).pnum === String(target), { message: `page ${target}` });
  });
});
