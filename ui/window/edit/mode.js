// @ts-check
// Edit mode (changing a line of text in place, or adding text): its switch in
// the toolbar, the clicks on the pages, and the keys of the edit box.

import { $ } from "../dom.js";
import { closeEditor, registerEditor } from "../document/editors.js";
import { S } from "../document/state.js";
import { registerFeature } from "../features.js";
import { toast } from "../toast.js";
import { modeOn, registerMode, setMode } from "../toolbar/modes.js";
import { CSS_PX } from "../view/geom.js";
import { ADD_SIZE, ED, boxOpen, closeBox, openEditor, typingInBox } from "./box.js";

export const NOT_EDITABLE = "Rotated or vertical text can't be edited yet";
const ENTERED = "Click a line to change it, or click empty space to add text";

/** The keys that still do their work while typing in the box. */
const PASSING = (/** @type {import("../toolbar/keys.js").KeyInfo} */ k) =>
  k.ctrl && (k.key === "s" || (k.key === "p" && !k.shift));

/**
 * Enters or leaves Edit mode; leaving applies the open edit box.
 * @param {boolean} on
 */
export function setEditMode(on) {
  return setMode("edit", on);
}

export function wireEdit() {
  registerEditor({ name: "the edit box", isOpen: boxOpen, close: closeBox });
  registerFeature({
    name: "edit",
    controls: ["editBtn"],
    keys: [
      // The box owns the keyboard: typing reaches no shortcut of the window,
      // but for Enter and Escape here and saving and printing, which close it first.
      {
        phase: "modal",
        when: (k) => typingInBox() && !PASSING(k),
        act: (k) => {
          if (k.key !== "Enter" && k.key !== "Escape") return false;
          closeEditor(k.key === "Enter");
          return true;
        },
      },
    ],
  });
  registerMode({
    mode: "edit",
    cls: "editMode",
    btn: "editBtn",
    entered: () => toast(ENTERED, 3500),
    // Leaving the mode applies what its editor holds.
    leaving: () => closeEditor(true),
  });

  const pages = $("pages");
  // A click that starts while a box is open only closes it, even when the
  // box, losing the focus on the press, has closed by the time of the click.
  let boxAtPress = false;
  pages.addEventListener("pointerdown", () => {
    boxAtPress = boxOpen();
  });
  pages.addEventListener("click", (/** @type {MouseEvent} */ e) => {
    const hadBox = boxAtPress;
    boxAtPress = false;
    onClick(e, hadBox);
  });
}

/**
 * @param {MouseEvent} e
 * @param {boolean} hadBox
 */
function onClick(e, hadBox) {
  if (!modeOn("edit") || !(e.target instanceof Element)) return;
  if (ED.box && e.target === ED.box.input) return;
  const pageEl = e.target.closest(".page");
  if (!(pageEl instanceof HTMLElement) || !pageEl.querySelector("canvas")) return;
  if (boxOpen() || hadBox) {
    closeEditor(true);
    return;
  }
  const src = S.order[Number(pageEl.dataset.i)];
  if (src === undefined) return;
  const span = e.target.closest(".textLayer span");
  if (span instanceof HTMLElement) {
    if (span.dataset.edit !== "1") {
      toast(NOT_EDITABLE);
      return;
    }
    const idx = Number(span.dataset.idx);
    const line = S.text.get(src)?.lines.find((l) => l.idx === idx);
    if (line) openEditor(pageEl, src, line, null, () => closeEditor(true));
    return;
  }
  const z = S.scale * CSS_PX;
  const r = pageEl.getBoundingClientRect();
  const x = (e.clientX - r.left) / z;
  const base = (e.clientY - r.top) / z + ADD_SIZE * 0.35;
  openEditor(pageEl, src, null, { x, base }, () => closeEditor(true));
}
