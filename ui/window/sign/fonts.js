// @ts-check
// Handwriting fonts for typed signatures: which are installed, their buttons,
// and the previews of the name in each.

import { dpr, el } from "../dom.js";

/**
 * The handwriting fonts offered, in order of preference: those that come with
 * Windows, then faces from Debian's font packages, which the program's
 * dependencies install on Linux.
 */
export const SIG_FONTS = [
  "Segoe Script",
  "Ink Free",
  "Lucida Handwriting",
  "Brush Script MT",
  "Freestyle Script",
  "Vladimir Script",
  "Dancing Script",
  "Kaushan Script",
  "Kristi",
];
/** Offered when none of them is installed. */
export const GENERIC = "cursive";
const OFFERED = 3;
const DETECT_SIZE = 40;
const SAMPLE = "Jane Quill signature 123";
const PREVIEW_SIZE = 30;
const PREVIEW_FILL = 0.9;

/**
 * The CSS font of `family` at `px` pixels (the generic family unquoted).
 * @param {string} family
 * @param {number} px
 */
export function cssFont(family, px) {
  return family === GENERIC ? `${px}px ${GENERIC}` : `${px}px "${family}"`;
}

/**
 * The first three of `SIG_FONTS` that are installed: those whose sample line
 * is not as wide as in the monospace fallback; the generic cursive family alone
 * when there is none.
 * @returns {string[]}
 */
export function installedFonts() {
  const ctx = /** @type {CanvasRenderingContext2D} */ (document.createElement("canvas").getContext("2d"));
  ctx.font = `${DETECT_SIZE}px monospace`;
  const mono = ctx.measureText(SAMPLE).width;
  const found = SIG_FONTS.filter((family) => {
    ctx.font = `${DETECT_SIZE}px "${family}", monospace`;
    return ctx.measureText(SAMPLE).width !== mono;
  }).slice(0, OFFERED);
  return found.length ? found : [GENERIC];
}

/**
 * Makes one button per font in `box`; a click chooses that font.
 * @param {HTMLElement} box
 * @param {string[]} fonts
 * @param {(family: string) => void} choose
 */
export function makeFontButtons(box, fonts, choose) {
  box.replaceChildren(
    ...fonts.map((family) => {
      const button = el("button", "sigFont");
      button.title = family;
      button.dataset.font = family;
      button.append(el("canvas"));
      button.addEventListener("click", () => choose(family));
      return button;
    }),
  );
}

/**
 * Draws `text` in each button's font and the ink, centred, at 30 pixels times
 * the pixel ratio, shrunk to fit 90% of the button's width.
 * @param {HTMLElement} box
 * @param {string} text
 * @param {string} ink
 */
export function drawFontPreviews(box, text, ink) {
  const ratio = dpr();
  for (const button of box.querySelectorAll("button.sigFont")) {
    const canvas = /** @type {HTMLCanvasElement} */ (button.querySelector("canvas"));
    const family = /** @type {HTMLElement} */ (button).dataset.font ?? GENERIC;
    const r = canvas.getBoundingClientRect();
    canvas.width = Math.max(1, Math.round(r.width * ratio));
    canvas.height = Math.max(1, Math.round(r.height * ratio));
    const ctx = /** @type {CanvasRenderingContext2D} */ (canvas.getContext("2d"));
    let size = PREVIEW_SIZE * ratio;
    ctx.font = cssFont(family, size);
    const width = ctx.measureText(text).width;
    if (width > canvas.width * PREVIEW_FILL) {
      size = (size * canvas.width * PREVIEW_FILL) / width;
      ctx.font = cssFont(family, size);
    }
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    ctx.fillStyle = ink;
    ctx.textAlign = "center";
    ctx.textBaseline = "middle";
    ctx.fillText(text, canvas.width / 2, canvas.height / 2);
  }
}
