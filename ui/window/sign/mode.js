// @ts-check
// Sign mode: a click on a page drops a box holding the saved signature, which
// is moved and resized there, then applied as part of the page's content.
// Without a saved signature, the signature dialog asks for one first.

import { $ } from "../dom.js";
import { registerEditor, closeEditor } from "../document/editors.js";
import { registerFeature } from "../features.js";
import { toast } from "../toast.js";
import { modeOn, registerMode, setMode } from "../toolbar/modes.js";
import { closeSig, dropSig, placing, pressPage, sigOpen } from "./box.js";
import { closeSigDlg, openSigDlg, sigDlgOpen, wireSigDlg } from "./dialog.js";
import { SV, readSaved } from "./saved.js";

const CLICK_HINT = "Click where to sign";

export function wireSign() {
  readSaved();
  registerFeature({
    name: "sign",
    controls: ["signBtn"],
    keys: [
      // The dialog owns the keyboard: Escape closes it, other keys go to its fields only.
      {
        phase: "modal",
        when: () => sigDlgOpen(),
        act: (k) => {
          if (k.key !== "Escape") return false;
          closeSigDlg();
          return true;
        },
      },
      {
        phase: "editor",
        when: (k) => k.key === "Enter" && placing() && !k.typing && !k.ctrl && !k.alt,
        act: () => apply(),
      },
    ],
    emptied: () => dropSig(),
  });
  registerEditor({ name: "sign", isOpen: sigOpen, close: closeSig });
  registerMode({
    mode: "sign",
    cls: "signMode",
    btn: "signBtn",
    // Leaving the mode applies what its editor holds.
    leaving: () => closeEditor(true),
    entered: () => {
      if (!SV.sig) openSigDlg();
      else toast(CLICK_HINT, 2500);
    },
    // Escape removes a box being placed; with none, the mode goes off.
    escape: () => {
      if (!placing()) return false;
      closeSig(false);
      return true;
    },
  });
  wireSigDlg({
    cancelled: () => {
      if (!SV.sig) setMode("sign", false);
    },
    used: async (stored) => {
      if (!modeOn("sign")) await setMode("sign", true);
      else toast(CLICK_HINT, 2500);
      // After the hint, which would otherwise hide it.
      if (!stored) toast("Couldn't remember the signature for next time", 3000);
    },
  });
  $("signChange").addEventListener("click", async () => {
    await closeEditor(true);
    openSigDlg();
  });
  $("pages").addEventListener("pointerdown", (/** @type {PointerEvent} */ e) => {
    if (!modeOn("sign") || e.button !== 0) return;
    pressPage(e, openSigDlg);
  });
}

function apply() {
  closeSig(true).catch((e) => console.error("applying the signature:", e));
}
