// @ts-check
// The signature dialog: draw, type or load a signature, in a chosen ink, and
// use it as the saved signature.

import { $, errorText } from "../dom.js";
import { toast } from "../toast.js";
import { trim, typedCanvas } from "./finish.js";
import { GENERIC, drawFontPreviews, installedFonts, makeFontButtons } from "./fonts.js";
import { drawStrokes, sizePad, wirePad } from "./pad.js";
import { choosePicture, loadPicture } from "./picture.js";
import { SV, saveInk, saveSignature } from "./saved.js";

/** @typedef {"draw" | "type" | "image"} Tab */

export const INKS = [
  { ink: "#111111", title: "Black" },
  { ink: "#1c3d94", title: "Blue" },
];

const D2 = {
  /** @type {Tab} the tab used last while the program runs */
  tab: /** @type {Tab} */ ("draw"),
  /** @type {import("./pad.js").Point[][]} */
  strokes: [],
  /** @type {string | null} */
  font: null,
  /** @type {string[] | null} the fonts offered, found once */
  fonts: null,
  /** @type {HTMLCanvasElement | null} */
  img: null,
  /** a picture is being loaded */
  loading: false,
  /** the pad's canvas has the size of the pad on the screen */
  padSized: false,
};

/** What happens around the dialog, given by sign mode. */
const ON = {
  /** the dialog closed without a new signature */
  cancelled: () => {},
  /** a new signature was saved; `stored` tells whether it was also stored for next time */
  used: (/** @type {boolean} */ stored) => {},
};

export const sigDlgOpen = () => !$("sigDlg").hidden;

/**
 * @param {{ cancelled: () => void, used: (stored: boolean) => void }} on
 */
export function wireSigDlg(on) {
  Object.assign(ON, on);
  const dlg = $("sigDlg");
  dlg.addEventListener("pointerdown", (/** @type {PointerEvent} */ e) => {
    if (e.target === dlg) closeSigDlg();
  });
  for (const tab of dlg.querySelectorAll("[role=tab]")) {
    tab.addEventListener("click", () => sigTab(/** @type {Tab} */ (tab.dataset.tab)));
  }
  const inks = $("sigInks");
  for (const { ink, title } of INKS) {
    const swatch = document.createElement("button");
    swatch.className = "sigInk";
    swatch.title = title;
    swatch.dataset.ink = ink;
    swatch.style.setProperty("--swatch", ink);
    swatch.addEventListener("click", () => setInk(ink));
    inks.append(swatch);
  }
  wirePad($("sigPad"), { strokes: () => D2.strokes, changed: redrawPad });
  const name = $("sigName");
  name.addEventListener("input", () => {
    drawFontPreviews($("sigFonts"), previewText(), SV.ink);
    sigReady();
  });
  name.addEventListener("keydown", (/** @type {KeyboardEvent} */ e) => {
    if (e.key === "Enter" && !$("sigUse").disabled) {
      e.preventDefault();
      useSignature();
    }
  });
  $("sigChoose").addEventListener("click", choose);
  $("sigClear").addEventListener("click", clear);
  $("sigCancel").addEventListener("click", closeSigDlg);
  $("sigUse").addEventListener("click", useSignature);
}

/** Opens the dialog on the tab used last, with nothing drawn, typed or loaded. */
export function openSigDlg() {
  D2.strokes = [];
  D2.img = null;
  $("sigImgBox").querySelector("canvas")?.remove();
  $("sigChoose").textContent = "Choose an image…";
  $("sigName").value = "";
  $("sigDlg").hidden = false;
  D2.padSized = sizePad($("sigPad"));
  setInk(SV.ink, false);
  sigTab(D2.tab);
}

/** Closes the dialog without a new signature. */
export function closeSigDlg() {
  if (!sigDlgOpen()) return;
  $("sigDlg").hidden = true;
  ON.cancelled();
}

/** @param {Tab} tab */
function sigTab(tab) {
  D2.tab = tab;
  const dlg = $("sigDlg");
  for (const t of dlg.querySelectorAll("[role=tab]"))
    t.setAttribute("aria-selected", String(t.dataset.tab === tab));
  for (const pane of dlg.querySelectorAll(".sigPane")) pane.hidden = pane.dataset.tab !== tab;
  $("sigInks").hidden = tab === "image";
  $("sigClear").hidden = tab === "image";
  const pad = $("sigPad");
  if (tab === "draw" && !D2.padSized) {
    D2.padSized = sizePad(pad);
    redrawPad();
  }
  if (tab === "type") {
    if (!D2.fonts) {
      D2.fonts = installedFonts();
      makeFontButtons($("sigFonts"), D2.fonts, chooseFont);
    }
    if (!D2.font || !D2.fonts.includes(D2.font)) D2.font = D2.fonts[0];
    markFont();
    drawFontPreviews($("sigFonts"), previewText(), SV.ink);
    $("sigName").focus();
  }
  sigReady();
}

/**
 * @param {string} ink
 * @param {boolean} [store]
 */
function setInk(ink, store = true) {
  if (store) saveInk(ink);
  for (const swatch of $("sigInks").children) swatch.classList.toggle("on", swatch.dataset.ink === ink);
  redrawPad();
  drawFontPreviews($("sigFonts"), previewText(), ink);
}

/** @param {string} family */
function chooseFont(family) {
  D2.font = family;
  markFont();
  sigReady();
}

function markFont() {
  for (const button of $("sigFonts").children) button.classList.toggle("on", button.dataset.font === D2.font);
}

const typedName = () => /** @type {string} */ ($("sigName").value).trim();
const previewText = () => typedName() || "Your Name";

function redrawPad() {
  drawStrokes($("sigPad"), D2.strokes, SV.ink);
  sigReady();
}

/** Enables the main button when the tab has something to use. */
function sigReady() {
  const ready =
    D2.tab === "draw" ? D2.strokes.length > 0 : D2.tab === "type" ? !!typedName() && !!D2.font : !!D2.img;
  $("sigUse").disabled = !ready;
}

function clear() {
  if (D2.tab === "draw") {
    D2.strokes = [];
    redrawPad();
  } else if (D2.tab === "type") {
    $("sigName").value = "";
    drawFontPreviews($("sigFonts"), previewText(), SV.ink);
    sigReady();
  }
}

async function choose() {
  if (D2.loading) return;
  D2.loading = true;
  try {
    const path = await choosePicture();
    if (!path) return;
    const canvas = await loadPicture(path);
    const box = $("sigImgBox");
    box.querySelector("canvas")?.remove();
    box.prepend(canvas);
    D2.img = canvas;
    $("sigChoose").textContent = "Choose another…";
  } catch (e) {
    toast(`Could not load that image: ${errorText(e)}`, 4000);
  } finally {
    D2.loading = false;
    sigReady();
  }
}

/** The finished signature of the current tab, before trimming. */
function sigCanvas() {
  if (D2.tab === "image") return D2.img;
  if (D2.tab === "type") return typedCanvas(typedName(), D2.font ?? GENERIC, SV.ink);
  const pad = $("sigPad");
  const canvas = document.createElement("canvas");
  canvas.width = pad.width;
  canvas.height = pad.height;
  drawStrokes(canvas, D2.strokes, SV.ink);
  return canvas;
}

/** Uses what the tab holds as the saved signature. */
function useSignature() {
  if ($("sigUse").disabled) return;
  const source = sigCanvas();
  const trimmed = source && trim(source);
  if (!trimmed) {
    toast("The signature is empty");
    return;
  }
  const stored = saveSignature({ png: trimmed.toDataURL("image/png"), w: trimmed.width, h: trimmed.height });
  $("sigDlg").hidden = true;
  ON.used(stored);
}
