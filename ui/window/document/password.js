// @ts-check
// The modal password prompt. The typed text lives only in the input field
// and the answer; the field is emptied as soon as the prompt closes.

import { $, restoreFocus } from "../dom.js";
import { registerFeature } from "../features.js";

export function wirePassword() {
  // The prompt is modal and handles its own keys (Enter, Escape).
  registerFeature({
    name: "password",
    keys: [{ phase: "modal", when: () => $("pwDlg").open, act: () => false }],
  });
  $("pwCancel").addEventListener("click", () => $("pwDlg").close("cancel"));
}

/**
 * Asks for a password. Answers the text as typed (possibly empty), or null
 * when the prompt was cancelled (Cancel or Escape).
 * @param {string} message
 * @returns {Promise<string | null>}
 */
export function askPassword(message) {
  /** @type {HTMLDialogElement} */
  const dlg = $("pwDlg");
  /** @type {HTMLInputElement} */
  const input = $("pwInput");
  $("pwMsg").textContent = message;
  input.value = "";
  dlg.returnValue = "";
  const from = document.activeElement;
  return new Promise((resolve) => {
    dlg.addEventListener(
      "close",
      () => {
        const typed = input.value;
        input.value = "";
        restoreFocus(from);
        resolve(dlg.returnValue === "ok" ? typed : null);
      },
      { once: true },
    );
    dlg.showModal();
    input.focus();
  });
}
