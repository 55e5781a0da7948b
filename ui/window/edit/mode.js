// @ts-check
// Edit mode (changing a line of text in place, or adding text): its switch in the toolbar.

import { closeEditor } from "../document/editors.js";
import { registerFeature } from "../features.js";
import { registerMode } from "../toolbar/modes.js";

export function wireEdit() {
  registerFeature({ name: "edit", controls: ["editBtn"] });
  registerMode({
    mode: "edit",
    cls: "editMode",
    btn: "editBtn",
    // Leaving the mode applies what its editor holds.
    leaving: () => closeEditor(true),
  });
}
