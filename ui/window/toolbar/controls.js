// @ts-check
// The controls that need a document: those the features registered, enabled
// by the first successful open and disabled again when the window empties.

import { $ } from "../dom.js";
import { features } from "../features.js";

/**
 * Enables (or disables again) the document controls, and hides or shows the
 * empty-state card.
 * @param {boolean} on
 */
export function setDocControls(on) {
  for (const feature of features()) {
    for (const id of feature.controls ?? []) $(id).disabled = !on;
  }
  $("empty").hidden = on;
  if (!on) {
    $("pnum").value = "–";
    $("pcount").textContent = "/ –";
    $("zoomv").value = "100%";
  }
}
