// @ts-check
// Comment mode (highlights, underlines, strike-outs and notes): its switch in the toolbar.

import { closeEditor } from "../document/editors.js";
import { registerFeature } from "../features.js";
import { registerMode } from "../toolbar/modes.js";

export function wireComment() {
  registerFeature({ name: "comment", controls: ["commentBtn"] });
  registerMode({
    mode: "comment",
    cls: "commentMode",
    btn: "commentBtn",
    // Leaving the mode applies what its editor holds.
    leaving: () => closeEditor(true),
  });
}
