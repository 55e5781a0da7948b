// @ts-check
// Printing: the document as it now stands (changes, redactions, page order;
// no password) goes to the system's print dialog through the host. The
// printable bytes are built when the user prints, while a toast says the
// dialog is on its way, and let go of once the host has them: a large file
// is not held once more in the window in case it is printed.

import { errorText } from "../dom.js";
import { discard, printPdf } from "../host.js";
import { closeEditor } from "../document/editors.js";
import { registerFeature } from "../features.js";
import { menuItem, setMenu } from "../toolbar/menu.js";
import { docCall } from "../document/session.js";
import { S } from "../document/state.js";
import { hideToast, toast } from "../toast.js";

const P = {
  /** a print is under way */
  printing: false,
};

export async function print() {
  if (!S.bytes || P.printing) return;
  P.printing = true;
  try {
    await closeEditor(true);
    setMenu(false);
    toast("Opening the print dialog…", 10000);
    const bytes = await docCall("printable", { order: S.order });
    hideToast();
    try {
      await printPdf(bytes, S.name);
    } finally {
      discard(bytes.buffer);
    }
  } catch (e) {
    toast(`Could not print: ${errorText(e)}`, 4000);
  } finally {
    P.printing = false;
  }
}

export function wirePrinting() {
  registerFeature({
    name: "printing",
    controls: ["miPrint"],
    keys: [{ phase: "command", when: (k) => k.ctrl && k.key === "p", act: () => print() }],
  });
  menuItem("miPrint", print);
}
