// @ts-check
// The edit box of Edit mode: a one-line field over a line of a page (or on
// empty space, for new text), styled like the line, whose change goes to the
// engine as one `editLine` or `addText` when it closes.

import { errorText } from "../dom.js";
import { changing, pushChange } from "../document/history.js";
import { docCall, isStale } from "../document/session.js";
import { S } from "../document/state.js";
import { setTitle } from "../document/title.js";
import { toast } from "../toast.js";
import { CSS_PX } from "../view/geom.js";
import { measureText } from "../view/textlayer.js";
import { refreshPage } from "../view/view.js";

/** @typedef {import("../../protocol.js").LineBox} LineBox */
/** @typedef {import("../../protocol.js").EditResult} EditResult */

/** The font size of added text, in points. */
export const ADD_SIZE = 11;

/** Inner space left and right of the box's text, in CSS pixels. */
const PAD = 3;
/** How long an engine refusal stays. */
const REFUSED_MS = 5000;
/** How long the notes about substitute fonts stay. */
const FONT_NOTE_MS = 4500;

/**
 * The open edit box.
 * @typedef {object} EditBox
 * @property {HTMLInputElement} input
 * @property {number} src page index
 * @property {LineBox | null} line the line being changed; null when adding text
 * @property {{ x: number, base: number } | null} add where new text starts, page coordinates
 * @property {boolean} busy the change is with the engine
 * @property {Promise<void> | null} done while busy, the completion of the change
 */

export const ED = {
  /** @type {EditBox | null} */
  box: null,
};

/** An edit box is open (or its change is still with the engine). */
export const boxOpen = () => ED.box !== null;

/** The focus is in the open edit box. */
export const typingInBox = () => !!ED.box && document.activeElement === ED.box.input;

/**
 * The CSS font of a line's box at scale z.
 * @param {LineBox | null} line
 * @param {number} size points
 * @param {number} z CSS pixels per point
 */
function boxFont(line, size, z) {
  const family = line?.mono
    ? '"Courier New",monospace'
    : line?.serif
      ? '"Times New Roman",serif'
      : "Arial,sans-serif";
  return `${line?.italic ? "italic " : ""}${line?.bold ? "bold " : ""}${size * z}px ${family}`;
}

/** A line's text without its trailing white space, as the box shows it. */
const shown = (/** @type {string} */ text) => text.replace(/\s+$/u, "");

/**
 * Opens the edit box over `line` of page `src` in page element `pageEl`, or,
 * with `add`, an empty one for new text.
 * @param {HTMLElement} pageEl
 * @param {number} src
 * @param {LineBox | null} line
 * @param {{ x: number, base: number } | null} add
 * @param {() => void} onBlur
 */
export function openEditor(pageEl, src, line, add, onBlur) {
  const z = S.scale * CSS_PX;
  const size = line ? line.size : ADD_SIZE;
  const input = document.createElement("input");
  input.type = "text";
  input.className = "editor";
  input.spellcheck = false;
  // A new rendering of the page keeps the box (boxes.js clearBox).
  input.dataset.keep = "";
  input.style.font = boxFont(line, size, z);
  if (line) input.style.color = `rgb(${line.color.map((v) => Math.round(v * 255)).join(",")})`;
  const x = line ? line.x : /** @type {{ x: number }} */ (add).x;
  const base = line ? line.base : /** @type {{ base: number }} */ (add).base;
  input.style.left = `${x * z - PAD}px`;
  input.style.top = `${(base - 0.95 * size) * z}px`;
  input.style.height = `${1.3 * size * z}px`;
  input.style.width = `${line ? Math.max(line.w * z + 30, 180) : 180}px`;
  input.value = line ? shown(line.text) : "";
  pageEl.append(input);

  const box = { input, src, line, add: line ? null : add, busy: false, done: null };
  ED.box = box;
  input.addEventListener("input", () => grow(input));
  input.addEventListener("blur", () => {
    if (ED.box === box && !box.busy) onBlur();
  });
  grow(input);
  input.focus();
}

/**
 * Widens the box to its text and 30 pixels more; it never shrinks.
 * @param {HTMLInputElement} input
 */
function grow(input) {
  const wanted = measureText(input.value, input.style.font) + 30;
  if (wanted > input.offsetWidth) input.style.width = `${wanted}px`;
}

/**
 * The edit box's part of `closeEditor`: with `apply` and a change, sends it
 * and settles when the engine answered and the page is refreshed. The box's
 * text is read at once.
 * @param {boolean} apply
 * @returns {Promise<void>}
 */
export function closeBox(apply) {
  const box = ED.box;
  if (!box) return Promise.resolve();
  if (box.busy && box.done) return box.done;
  const text = box.input.value;
  // Equal to the line's full text (its trailing white space typed back) is
  // no change either: the engine would keep no journal step for it, and an
  // entry without a step would put the history out of step with the journal.
  const change = box.line ? text !== shown(box.line.text) && text !== box.line.text : text.trim() !== "";
  if (!apply || !change) {
    forget(box);
    return Promise.resolve();
  }
  box.busy = true;
  box.input.readOnly = true;
  box.input.classList.add("busy");
  box.done = send(box, text);
  return box.done;
}

/**
 * @param {EditBox} box
 * @param {string} text
 */
async function send(box, text) {
  const gen = S.docGen;
  const { src, line, add } = box;
  try {
    /** @type {EditResult} */
    const result = await changing(() =>
      line
        ? docCall("editLine", { i: src, idx: line.idx, old: line.text, text })
        : docCall("addText", {
            i: src,
            x: /** @type {{ x: number }} */ (add).x,
            y: /** @type {{ base: number }} */ (add).base,
            text,
            size: ADD_SIZE,
          }),
    );
    if (gen !== S.docGen) return;
    pushChange({ edit: [src] });
    setTitle();
    if (result.substitute) {
      toast(
        `Changed. The original font doesn't have these letters, so ${result.font} was used.`,
        FONT_NOTE_MS,
      );
    } else if (result.partly) {
      toast("Changed. A few letters aren't in the original font and use a standard one.", FONT_NOTE_MS);
    }
  } catch (e) {
    if (!isStale(e) && gen === S.docGen) toast(errorText(e), REFUSED_MS);
  } finally {
    forget(box);
    if (gen === S.docGen) refreshPage(src);
  }
}

/**
 * Removes the box, and forgets it if it is still the open one.
 * @param {EditBox} box
 */
function forget(box) {
  if (ED.box === box) ED.box = null;
  box.input.remove();
}
