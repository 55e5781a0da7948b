// @ts-check
// Printing: the document as it now stands (changes, redactions, page order;
// no password) goes to the system's print dialog through the host. Building
// those bytes takes a while for a large file, so they are prepared soon after
// a load and reused while the document stays as loaded.

import { errorText } from "../dom.js";
import { printPdf } from "../host.js";
import { closeEditor } from "../document/editors.js";
import { registerFeature } from "../features.js";
import { menuItem, setMenu } from "../toolbar/menu.js";
import { docCall, isStale } from "../document/session.js";
import { S, orderIsIdentity } from "../document/state.js";
import { hideToast, toast } from "../toast.js";

const PREPARE_DELAY = 1000;

const P = {
  /** a print is under way */
  printing: false,
  /** @type {Promise<void> | null} the printable bytes being prepared in advance */
  preparing: null,
  /** the load (`S.docGen`) whose unchanged document `bytes` holds, or −1 */
  printDoc: -1,
  /** @type {Uint8Array | null} the printable bytes last built */
  bytes: null,
};

/** The document is as loaded: no history and the page order untouched. */
export function pristine() {
  return !S.undo.length && !S.redo.length && orderIsIdentity();
}

/**
 * Builds the printable bytes for the document as it now stands.
 * @param {number} gen the load they stand for, or −1 when built after changes
 */
async function build(gen) {
  const bytes = await docCall("printable", { order: S.order });
  P.bytes = bytes;
  P.printDoc = gen;
}

/** After every load: prepare the bytes once the first pages are drawn. */
function preparePrint() {
  const gen = S.docGen;
  setTimeout(() => {
    if (S.docGen !== gen || P.printing || !pristine()) return;
    P.preparing = build(gen)
      // Bytes for a document that was replaced meanwhile are simply not needed.
      .catch((e) => {
        if (!isStale(e)) console.warn("preparing to print:", e);
      })
      .finally(() => {
        P.preparing = null;
        if (S.docGen !== gen || !pristine()) P.printDoc = -1;
      });
  }, PREPARE_DELAY);
}

export async function print() {
  if (!S.bytes || P.printing) return;
  P.printing = true;
  try {
    await closeEditor(true);
    setMenu(false);
    toast("Opening the print dialog…", 10000);
    if (P.preparing) await P.preparing;
    if (!(P.bytes && P.printDoc === S.docGen && pristine())) await build(pristine() ? S.docGen : -1);
    hideToast();
    await printPdf(/** @type {Uint8Array} */ (P.bytes), S.name);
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
    loaded: preparePrint,
  });
  menuItem("miPrint", print);
}
