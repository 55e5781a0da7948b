// @ts-check
// Redact mode (removing what lies under marked areas for good): its switch in the toolbar.

import { registerFeature } from "../features.js";
import { registerMode } from "../toolbar/modes.js";

export function wireRedact() {
  registerFeature({ name: "redact", controls: ["redactBtn"] });
  registerMode({
    mode: "redact",
    cls: "redactMode",
    btn: "redactBtn",
  });
}
