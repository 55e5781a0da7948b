// @ts-check
// Sign mode (placing the user's signature on pages): its switch in the toolbar.

import { closeEditor } from "../document/editors.js";
import { registerFeature } from "../features.js";
import { registerMode } from "../toolbar/modes.js";

export function wireSign() {
  registerFeature({ name: "sign", controls: ["signBtn"] });
  registerMode({
    mode: "sign",
    cls: "signMode",
    btn: "signBtn",
    // Leaving the mode applies what its editor holds.
    leaving: () => closeEditor(true),
  });
}
