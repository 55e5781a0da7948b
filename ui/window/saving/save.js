// @ts-check
// Saving: in place or under a new name, tidied when the setting is on, then
// reloading the saved file so that editing goes on with what is on disk.

import { $, errorText } from "../dom.js";
import { discard, writeFile } from "../host.js";
import { closeEditor } from "../document/editors.js";
import { features, registerFeature } from "../features.js";
import { menuItem, setMenu } from "../toolbar/menu.js";
import { curPage, goPage } from "../view/pagenum.js";
import { askPdfTarget, baseName } from "../paths.js";
import { call, docCall, resumeDoc, suspendDoc } from "../document/session.js";
import { loaded, showEmpty } from "../document/lifecycle.js";
import { S, dirty, pagesMode } from "../document/state.js";
import { setTitle } from "../document/title.js";
import { toast } from "../toast.js";
import { layout } from "../view/view.js";
import { mayReplace } from "./disk.js";

/** Every feature's check before saving; false when one of them stopped it. */
async function checksPass() {
  for (const feature of features()) {
    if (feature.beforeSave && !(await feature.beforeSave())) return false;
  }
  return true;
}

/**
 * Save (in place) or Save As (a new file chosen in the save dialog).
 * @param {boolean} asNew
 */
export async function save(asNew) {
  if (!S.bytes) return;
  await closeEditor(true);
  if (!(await checksPass())) return;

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
  /** @type {import("../host.js").DiskState} */
  let written;
  let recreated = false;
  try {
    const verdict = await mayReplace(target, target === S.path ? S.disk : null);
    if (!verdict.go) return;
    recreated = verdict.recreated;
    bytes = await docCall("save", { tidy: S.tidy, order: S.order });
    written = await writeFile(target, bytes);
  } catch (e) {
    toast(`Could not save: ${errorText(e)}`, 4000);
    return;
  }
  S.disk = written;
  S.path = target;
  S.name = baseName(target);
  if ((S.tidy || changes) && !(await reload(bytes))) return;
  setTitle();
  toast(
    recreated ? `Saved ${S.name}: the file had been deleted, so it was written again` : `Saved ${S.name}`,
    recreated ? 4000 : undefined,
  );
}

/**
 * Opens the saved bytes in the engine in place of the edited document;
 * false when they could not be opened.
 * @param {Uint8Array} bytes
 */
async function reload(bytes) {
  // The Blob holds them from here on, outside the page's memory.
  S.bytes = new Blob([/** @type {Uint8Array<ArrayBuffer>} */ (bytes)], { type: "application/pdf" });
  discard(bytes.buffer);
  const pos = curPage();
  suspendDoc();
  let info;
  /** @type {string} */
  let failure = "it came back locked";
  try {
    info = await call("open", { data: S.bytes, keepPassword: true });
  } catch (e) {
    failure = errorText(e);
  }
  resumeDoc(true);
  if (!info || "locked" in info) {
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
  registerFeature({
    name: "saving",
    controls: ["saveBtn", "miSave", "miSaveAs"],
    keys: [
      {
        phase: "command",
        when: (k) => k.ctrl && k.key === "s",
        act: (k) => {
          setMenu(false);
          save(k.shift);
        },
      },
    ],
  });
  $("saveBtn").addEventListener("click", () => save(true));
  menuItem("miSave", () => save(false));
  menuItem("miSaveAs", () => save(true));
}
