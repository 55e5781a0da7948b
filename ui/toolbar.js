// @ts-check
// The toolbar's controls that need a document. Controls of features still to
// come carry data-later in the markup and stay disabled.

import { $ } from "./dom.js";

/** Every control that needs a document; enabled by the first successful open. */
const DOC_CONTROLS = [
  "pnum", "zout", "zin", "zoomv", "zfit", "tidyBtn", "saveBtn", "pagesBtn", "editBtn",
  "redactBtn", "signBtn", "commentBtn", "shareBtn", "miShare", "miSave", "miSaveAs",
  "miPrint", "miInsert",
];

/**
 * Enables (or disables again) the document controls, and hides or shows the
 * empty-state card.
 * @param {boolean} on
 */
export function setDocControls(on) {
  for (const id of DOC_CONTROLS) {
    const control = $(id);
    control.disabled = !on || control.hasAttribute("data-later");
  }
  $("empty").hidden = on;
  if (!on) {
    $("pnum").value = "–";
    $("pcount").textContent = "/ –";
    $("zoomv").value = "100%";
  }
}
