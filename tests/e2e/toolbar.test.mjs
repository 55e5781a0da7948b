// @ts-check
// The toolbar, the File menu and the keyboard: the menu from the keyboard,
// Escape closing the innermost thing first, the modes, keys without a
// document, the toolbar giving way to icons, and the dark theme.

import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { isDeepStrictEqual } from "node:util";
import { Key, startApp, tempDir, waitFor } from "../support/e2e/harness.mjs";
import { writeTextPdf } from "../support/pdf/index.mjs";

/** @param {import("../support/e2e/harness.mjs").App} app */
const focusedId = (app) => app.run(() => document.activeElement?.id ?? "");
/** @param {import("../support/e2e/harness.mjs").App} app */
const menuShown = (app) =>
  app.run(() => !(/** @type {HTMLElement} */ (document.getElementById("fileMenu")).hidden));
/** @param {import("../support/e2e/harness.mjs").App} app */
const bodyModes = (app) =>
  app.run(() =>
    [...document.body.classList]
      .filter((c) => c.endsWith("Mode"))
      .sort()
      .join(" "),
  );

describe("with a document", () => {
  const dir = tempDir();
  const path = writeTextPdf(dir, "three.pdf", { pages: ["1", "2", "3"] });
  /** @type {import("../support/e2e/harness.mjs").App} */
  let app;
  before(async () => {
    app = await startApp({ file: path });
    await app.waitForDocument("three.pdf");
  });
  after(() => app?.stop());

  test("Alt+F opens the menu on its first item; the arrows walk the enabled items, wrapping", async () => {
    await app.press(Key.ALT, "f");
    await waitFor(() => menuShown(app), { message: "the File menu" });
    assert.equal(await focusedId(app), "miOpen");
    assert.equal(await app.run(() => document.getElementById("fileBtn")?.classList.contains("open")), true);
    const enabled = await app.run(() =>
      [...document.querySelectorAll("#fileMenu .mi")]
        .filter((b) => !(/** @type {HTMLButtonElement} */ (b).disabled))
        .map((b) => b.id),
    );
    for (let k = 1; k <= enabled.length; k++) {
      await app.press(Key.ARROW_DOWN);
      assert.equal(await focusedId(app), enabled[k % enabled.length]);
    }
    await app.press(Key.ARROW_UP);
    assert.equal(await focusedId(app), enabled[enabled.length - 1]);
    await app.press(Key.ALT, "f");
    await waitFor(async () => !(await menuShown(app)), { message: "the menu to close" });
    assert.notEqual(await focusedId(app), enabled[enabled.length - 1]);
  });

  test("Ctrl+= and Ctrl++ zoom in a step, Ctrl+- out, Ctrl+0 back to 100% with Fit off; not in Pages mode", async () => {
    const zoom = async () => {
      const s = await app.docState();
      return { scale: s.scale, fit: s.fit };
    };
    await app.click("#zfit");
    assert.equal((await zoom()).fit, true);
    await app.press(Key.CONTROL, "0");
    assert.deepEqual(await zoom(), { scale: 1, fit: false });
    await app.press(Key.CONTROL, "=");
    assert.deepEqual(await zoom(), { scale: 1.1, fit: false });
    await app.press(Key.CONTROL, Key.SHIFT, "+");
    assert.deepEqual(await zoom(), { scale: 1.25, fit: false });
    await app.press(Key.CONTROL, "-");
    await app.press(Key.CONTROL, "-");
    assert.deepEqual(await zoom(), { scale: 1, fit: false });
    await app.click("#pagesBtn");
    await app.press(Key.CONTROL, "=");
    await app.click("#pagesBtn");
    assert.deepEqual(await zoom(), { scale: 1, fit: false });
    assert.equal((await app.view()).zoom, "100%");
  });

  test("a click elsewhere closes the menu; a click on the File button toggles it", async () => {
    await app.click("#fileBtn");
    assert.equal(await menuShown(app), true);
    await app.click("#view");
    assert.equal(await menuShown(app), false);
    await app.click("#fileBtn");
    await app.click("#fileBtn");
    assert.equal(await menuShown(app), false);
  });

  test("modes: one at a time, the button shows it, the navigation hides; Escape closes the menu first, then leaves the mode", async () => {
    await app.click("#editBtn");
    assert.equal(await bodyModes(app), "editMode");
    await app.click("#commentBtn");
    assert.equal(await bodyModes(app), "commentMode");
    assert.deepEqual(
      await app.run(() =>
        ["editBtn", "commentBtn"].map((id) => document.getElementById(id)?.classList.contains("active")),
      ),
      [false, true],
    );
    assert.equal(
      await app.run(() => getComputedStyle(/** @type {Element} */ (document.getElementById("nav"))).display),
      "none",
    );

    await app.press(Key.ALT, "f");
    await waitFor(() => menuShown(app), { message: "the File menu" });
    await app.press(Key.ESCAPE);
    assert.equal(await menuShown(app), false);
    assert.equal(await bodyModes(app), "commentMode");
    await app.press(Key.ESCAPE);
    await waitFor(async () => (await bodyModes(app)) === "", { message: "Comment mode to end" });
    assert.notEqual(
      await app.run(() => getComputedStyle(/** @type {Element} */ (document.getElementById("nav"))).display),
      "none",
    );

    // Each mode button toggles its own mode.
    for (const id of ["pagesBtn", "editBtn", "redactBtn", "signBtn", "commentBtn"]) {
      await app.click(`#${id}`);
      assert.equal(await bodyModes(app), id.replace("Btn", "Mode"));
      // Without a saved signature, sign mode first asks for one; Cancel ends the mode.
      await app.click(id === "signBtn" ? "#sigCancel" : `#${id}`);
      assert.equal(await bodyModes(app), "");
    }
    assert.deepEqual(await app.pageErrors(), []);
  });

  test("Ctrl+R and Ctrl+F are kept from the web view; the context menu only over input fields", async () => {
    await app.run(() => {
      /** @type {any} */ (window).__stillHere = true;
    });
    await app.press(Key.CONTROL, "r");
    await app.press(Key.F5);
    await app.press(Key.CONTROL, "f");
    assert.equal(await app.run(() => /** @type {any} */ (window).__stillHere === true), true);

    const prevented = await app.run(() =>
      ["pnum", "view"].map((id) => {
        const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
        document.getElementById(id)?.dispatchEvent(event);
        return event.defaultPrevented;
      }),
    );
    assert.deepEqual(prevented, [false, true]);
  });

  test("the toolbar gives way: the inactive modes' labels first, then every label", async () => {
    await app.click("#editBtn");
    const labels = () =>
      app.run(() => {
        const shown = (/** @type {string} */ id) =>
          getComputedStyle(/** @type {Element} */ (document.querySelector(`#${id} > span:last-child`)))
            .display !== "none";
        return {
          classes: /** @type {HTMLElement} */ (document.getElementById("bar")).className,
          edit: shown("editBtn"),
          pages: shown("pagesBtn"),
          file: shown("fileBtn"),
          icon:
            getComputedStyle(/** @type {Element} */ (document.querySelector("#pagesBtn svg"))).display !==
            "none",
        };
      });
    /** @param {number} width @param {Record<string, any>} expected */
    const at = async (width, expected) => {
      await app.driver.manage().window().setRect({ width, height: 600 });
      await waitFor(async () => isDeepStrictEqual(await labels(), expected), {
        message: `toolbar at ${width} px to be ${JSON.stringify(expected)} (is ${JSON.stringify(await labels())})`,
      });
    };
    await at(1280, { classes: "", edit: true, pages: true, file: true, icon: true });
    await at(800, { classes: "c1", edit: true, pages: false, file: false, icon: true });
    // Pages mode's tools need more room than the smallest window has.
    await app.click("#pagesBtn");
    await at(520, { classes: "c1 c2", edit: false, pages: false, file: false, icon: true });
    await app.click("#editBtn");
    await at(1280, { classes: "", edit: true, pages: true, file: true, icon: true });
    await app.click("#editBtn");
  });
});

describe("without a document", () => {
  /** @type {import("../support/e2e/harness.mjs").App} */
  let app;
  before(async () => {
    app = await startApp();
    await app.waitForEngine();
  });
  after(() => app?.stop());

  test("the document's keys and the mode buttons do nothing", async () => {
    for (const keys of [
      [Key.CONTROL, "s"],
      [Key.CONTROL, Key.SHIFT, "s"],
      [Key.CONTROL, "p"],
      [Key.CONTROL, "z"],
      [Key.CONTROL, "="],
      [Key.ESCAPE],
    ]) {
      await app.press(...keys);
    }
    await app.run(() => document.getElementById("pagesBtn")?.click());
    assert.deepEqual(await app.dialogLog(), []);
    assert.deepEqual(await app.toasts(), []);
    assert.equal(await bodyModes(app), "");
    assert.deepEqual(await app.pageErrors(), []);
  });
});

describe("the theme", () => {
  /** @type {import("../support/e2e/harness.mjs").App} */
  let app;
  after(() => app?.stop());

  test("a dark system preference gives the dark colours", async () => {
    app = await startApp({ env: { GTK_THEME: "Adwaita:dark" } });
    const vars = await app.run(() => {
      const style = getComputedStyle(document.documentElement);
      return Object.fromEntries(
        [
          "--bg",
          "--bar",
          "--line",
          "--ink",
          "--mute",
          "--hover",
          "--accent",
          "--accent-ink",
          "--pop",
          "--ok",
        ].map((v) => [v, style.getPropertyValue(v).trim()]),
      );
    });
    assert.deepEqual(vars, {
      "--bg": "#2a2a28",
      "--bar": "#1e1e1d",
      "--line": "#3a3a37",
      "--ink": "#ececea",
      "--mute": "#9a9a94",
      "--hover": "#2c2c2a",
      // Lighter than first drawn, with dark text on it, for 4.5:1 contrast both ways.
      "--accent": "#6a96f2",
      "--accent-ink": "#1e1e1d",
      "--pop": "#262625",
      "--ok": "#4ac26b",
    });
    assert.equal(await app.run(() => getComputedStyle(document.body).backgroundColor), "rgb(42, 42, 40)");
  });

  test("the desktop's colour-scheme preference is followed, also when it changes", async () => {
    await app?.stop();
    // GLib's keyfile settings backend stands in for the desktop's settings store.
    const home = tempDir("quiltern-theme-");
    const config = join(home, "config");
    const keyfile = join(config, "glib-2.0", "settings", "keyfile");
    mkdirSync(join(config, "glib-2.0", "settings"), { recursive: true });
    /** @param {string} scheme */
    const prefer = (scheme) =>
      writeFileSync(keyfile, `[org/gnome/desktop/interface]\ncolor-scheme='${scheme}'\n`);
    prefer("prefer-dark");
    app = await startApp({
      storage: home,
      env: { GSETTINGS_BACKEND: "keyfile", XDG_CONFIG_HOME: config, GTK_THEME: undefined },
    });
    const bg = () =>
      app.run(() => getComputedStyle(document.documentElement).getPropertyValue("--bg").trim());
    await waitFor(async () => (await bg()) === "#2a2a28", { message: "the dark colours" });
    prefer("default");
    await waitFor(async () => (await bg()) === "#e9e9e6", { message: "the light colours" });
    prefer("prefer-dark");
    await waitFor(async () => (await bg()) === "#2a2a28", { message: "the dark colours again" });
  });
});
