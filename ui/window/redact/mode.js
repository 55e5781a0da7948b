// @ts-check
// Redact mode: marks drawn by dragging over pages or made by finding text,
// then everything under them removed for good when the user presses Apply.
// Marks show (and can be removed) in every mode; sharing waits for them to be
// applied or cleared, and saving asks about them first.

import { $ } from "../dom.js";
import { registerFeature } from "../features.js";
import { registerMode, setMode } from "../toolbar/modes.js";
import { toast } from "../toast.js";
import {
  applyRedactions,
  findToRedact,
  forgetFound,
  redactBeforeSave,
  registerRedactEntries,
} from "./apply.js";
import { wireColors } from "./color.js";
import { wireDrawing } from "./draw.js";
import { clearMarks, drawMarks, dropLostPages, markCount } from "./marks.js";

export const SHARE_REFUSED = "Apply or clear the redaction marks first, so they aren't shared by mistake";

/**
 * Switches Redact mode on or off.
 * @param {boolean} on
 */
export function setRedactMode(on) {
  return setMode("redact", on);
}

function forgetAll() {
  forgetFound();
  clearMarks();
}

export function wireRedact() {
  const field = /** @type {HTMLInputElement} */ ($("redFind"));
  registerFeature({
    name: "redact",
    controls: ["redactBtn"],
    keys: [
      // Escape in the find field only leaves the field.
      { phase: "escape", when: (k) => k.typing && document.activeElement === field, act: () => field.blur() },
    ],
    layer: drawMarks,
    loaded: forgetAll,
    emptied: forgetAll,
    arranged: dropLostPages,
    beforeSave: redactBeforeSave,
    shareRefusal: () => (markCount() > 0 ? SHARE_REFUSED : null),
  });
  registerMode({
    mode: "redact",
    cls: "redactMode",
    btn: "redactBtn",
    entered: () =>
      toast("Drag over what to remove, or find text. Nothing changes until you press Apply.", 4000),
  });
  registerRedactEntries();
  wireDrawing();
  wireColors();
  field.addEventListener("keydown", (e) => {
    if (e.key === "Enter") {
      e.preventDefault();
      findToRedact();
    }
  });
  $("redClear").addEventListener("click", () => {
    forgetFound();
    clearMarks();
  });
  $("redApply").addEventListener("click", () => applyRedactions());
}
