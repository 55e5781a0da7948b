// @ts-check
// Saving: in place or under a new name, tidied when the setting is on, then
// reloading the saved file so that editing goes on with what is on disk.

import { $, errorText } from "./dom.js";
import { ask, writeFile } from "./host.js";
import { hooks } from "./hooks.js";
import { curPage, goPage } from "./pagenum.js";
import { askPdfTarget, baseName } from "./paths.js";
import { call, docCall, resumeDoc, suspendDoc } from "./session.js";
import { loaded, showEmpty } from "./shell.js";
import { S, dirty, pagesMode } from "./state.js";
import { setTitle } from "./title.js";
import { toast } from "./toast.js";
import { layout } from "./view.js";

/**
 * The question before saving with redaction marks not yet applied; true
 * means the marks were applied (or there were none) and saving may go on.
 */
async function settleMarks() {
  const n = hooks.markCount();
  if (n === 0) return true;
  const many = n > 1;
  const go = await ask(
    `${n} marked area${many ? "s haven't" : " hasn't"} been redacted yet. Redact ${many ? "them" : "it"} before saving?\n\n` +
      "(To save without redacting, press Cancel and then Clear.)",
    { title: "Redact", kind: "warning", okLabel: "Redact and save", cancelLabel: "Cancel" },
  );
  if (!go) return false;
  await hooks.applyRedactions();
  return hooks.markCount() === 0;
}

/**
 * Save (in place) or Save As (a new file chosen in the save dialog).
 * @param {boolean} asNew
 */
export async function save(asNew) {
  if (!S.bytes) return;
  await hooks.closeEditor(true);
  if (!(await settleMarks())) return;

  let target = S.path;
  if (asNew) {
    target = await askPdfTarget(S.path ?? undefined);
    if (!target) return;
  } else if (!S.tidy && !dirty()) {
    toast("No changes to save");
    return;
  }
  if (!target) return;

  const changes = dirty();
  /** @type {Uint8Array} */
  let bytes;
  try {
    bytes = await docCall("save", { tidy: S.tidy, order: S.order });
    await writeFile(target, bytes);
  } catch (e) {
    toast(`Could not save: ${errorText(e)}`, 4000);
    return;
  }
  S.path = target;
  S.name = baseName(target);
  if ((S.tidy || changes) && !(await reload(bytes))) return;
  setTitle();
  toast(`Saved ${S.name}`);
}

/**
 * Opens the saved bytes in the engine in place of the edited document;
 * false when they could not be opened.
 * @param {Uint8Array} bytes
 */
async function reload(bytes) {
  S.bytes = bytes;
  const pos = curPage();
  suspendDoc();
  let info;
  /** @type {string} */
  let failure = "it came back locked";
  try {
    info = await call("open", { data: bytes, keepPassword: true });
  } catch (e) {
    failure = errorText(e);
  }
  resumeDoc(true);
  if (!info || info.locked) {
    // The file is written, but the engine no longer holds a document to show.
    const name = S.name;
    showEmpty();
    toast(`Saved ${name}, but it could not be opened again: ${failure}`, 6000);
    return false;
  }
  loaded(info);
  if (pagesMode()) {
    S.viewStale = true;
  } else {
    layout();
    goPage(Math.min(pos, S.order.length - 1) + 1);
  }
  return true;
}

export function wireSaving() {
  hooks.save = save;
  $("saveBtn").addEventListener("click", () => save(true));
}
