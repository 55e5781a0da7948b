// @ts-check
// The life of the open document: opening a file (with its password), the
// reset after every load, the question before unsaved changes are lost,
// dropped files and the close guard.

import { $, dpr, errorText } from "../dom.js";
import { ask, destroyWindow, onCloseRequest, onHostEvent, openDialog, readFileBlob } from "../host.js";
import { changed } from "./changed.js";
import { notify } from "../features.js";
import { closeEditor } from "./editors.js";
import { updatePageNum } from "../view/pagenum.js";
import { askPassword } from "./password.js";
import { activeMode, clearModes } from "../toolbar/modes.js";
import { PDF_FILTERS, PDF_NAME, baseName } from "../paths.js";
import { call, engineHoldsDoc, onEngineStopped, resumeDoc, suspendDoc } from "./session.js";
import { S, dirty, docOpen, forgetText, pagesMode } from "./state.js";
import { showFile, showWindowTitle } from "./title.js";
import { toast } from "../toast.js";
import { setDocControls } from "../toolbar/controls.js";
import { layout, scrollToStart } from "../view/view.js";

/** @typedef {import("../../protocol.js").Info} Info */

const OP = {
  /** an open (dialog, reading, password prompt) is in progress */
  busy: false,
  /** @type {Promise<void>} settles when the open in progress is over */
  idle: Promise.resolve(),
  /** the close question is showing */
  closing: false,
  /**
   * The password that unlocked the shown document, kept in memory only: when
   * another file fails to open, the engine has already let go of the shown
   * document and needs it to open that document again.
   * @type {string | null}
   */
  pw: null,
};

export function wireShell() {
  $("emptyCard").addEventListener("click", () => pickAndOpen());
  onCloseRequest(guardClose);
  onHostEvent("drag", onDrag);
  onEngineStopped(engineStopped);
}

/** The first words of every message about an engine that stopped. */
export const STOPPED_TEXT = "Quiltern's document engine stopped: ";

/**
 * The engine stopped for good and a fresh one is starting. What the old one
 * held beyond the bytes last read or saved is gone; the file on disk was never
 * touched by it. Offers to open the document again from those bytes.
 * @param {string} reason
 */
async function engineStopped(reason) {
  const text = `${STOPPED_TEXT}${reason}`;
  // An open under way finishes first: when it fails, it gives the fresh engine
  // the shown document again itself.
  while (OP.busy) await OP.idle;
  await exclusive(async () => {
    if (!docOpen() || engineHoldsDoc()) {
      if (!docOpen()) resumeDoc(true);
      toast(text, 8000);
      return;
    }
    await reopenAfterStop(text);
  });
}

/** @param {string} text what happened, for the question */
async function reopenAfterStop(text) {
  // An editor's change can't be applied by an engine that is gone.
  closeEditor(false).catch(() => {});
  const shown = { bytes: /** @type {Blob} */ (S.bytes), pw: OP.pw, name: S.name };
  const lost = dirty() ? `Your unsaved changes to ${shown.name} are lost. ` : "";
  const again = await askWarning(`${text}\n\n${lost}Open ${shown.name} again as last saved?`, [
    "Open Again",
    "Close It",
  ]);
  if (!again) {
    resumeDoc(true);
    showEmpty();
    return;
  }
  try {
    const reply = await openAgain(shown);
    resumeDoc(true);
    OP.pw = shown.pw;
    S.bytes = shown.bytes;
    loaded(reply);
    toast(`${shown.name} was opened again as last saved`, 4000);
  } catch (e) {
    console.error("opening the document again:", e);
    resumeDoc(true);
    showEmpty();
    toast(`${shown.name} had to be closed: ${errorText(e)}`, 6000);
  }
}

/**
 * One open at a time: a second request while the first is in its dialogs is ignored.
 * @param {() => Promise<void>} job
 */
async function exclusive(job) {
  if (OP.busy) return;
  OP.busy = true;
  /** @type {() => void} */
  let over = () => {};
  OP.idle = new Promise((resolve) => {
    over = resolve;
  });
  try {
    await job();
  } finally {
    OP.busy = false;
    over();
  }
}

/** Asks for a file in the open dialog and opens it. */
export function pickAndOpen() {
  return exclusive(async () => {
    if (!(await confirmDiscard())) return;
    let chosen;
    try {
      chosen = await openDialog({
        multiple: false,
        directory: false,
        filters: PDF_FILTERS,
      });
    } catch (e) {
      toast(`Could not open: ${errorText(e)}`, 4000);
      return;
    }
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    if (path) await openFile(path, true);
  });
}

/**
 * Opens the file at `path`; unless `confirmed`, asks first before unsaved changes go.
 * @param {string} path
 * @param {boolean} confirmed
 */
export function openPath(path, confirmed) {
  return exclusive(() => openFile(path, confirmed));
}

/** The question before unsaved changes are lost; true means go ahead. */
export async function confirmDiscard() {
  try {
    await closeEditor(true);
  } catch (e) {
    console.error("closing the editor:", e);
  }
  if (!dirty()) return true;
  return askWarning(`Your changes to ${S.name} are not saved. Discard them?`, ["Discard", "Cancel"]);
}

/**
 * A question in the host's warning dialog; a dialog that fails counts as No.
 * @param {string} message
 * @param {[string, string]} labels yes, then no
 * @returns {Promise<boolean>}
 */
async function askWarning(message, [okLabel, cancelLabel]) {
  try {
    return await ask(message, { title: "Quiltern", kind: "warning", okLabel, cancelLabel });
  } catch (e) {
    console.error("asking:", e);
    return false;
  }
}

/**
 * Opens a document the window showed again in the engine, with the password
 * that unlocked it.
 * @param {{ bytes: Blob, pw: string | null }} shown
 * @returns {Promise<Info>}
 */
async function openAgain(shown) {
  let reply = await call("open", { data: shown.bytes });
  if ("locked" in reply) reply = await call("unlock", { pw: shown.pw ?? "" });
  if ("locked" in reply) throw new Error("its password no longer unlocks it");
  return reply;
}

/**
 * @param {string} path
 * @param {boolean} confirmed
 */
async function openFile(path, confirmed) {
  if (!PDF_NAME.test(path)) {
    toast("That is not a PDF");
    return;
  }
  if (!confirmed && !(await confirmDiscard())) return;
  let bytes, disk;
  try {
    ({ blob: bytes, disk } = await readFileBlob(path));
  } catch (e) {
    toast(`Could not open: ${errorText(e)}`, 4000);
    return;
  }

  // The engine lets go of the shown document as soon as it gets `open`.
  const previous = S.bytes ? { bytes: S.bytes, pw: OP.pw } : null;
  suspendDoc();
  const outcome = await openBytes(bytes);
  if (outcome.info) {
    resumeDoc(true);
    OP.pw = outcome.pw ?? null;
    S.path = path;
    S.name = baseName(path);
    S.bytes = bytes;
    S.disk = disk;
    S.fit = false; // a new document starts at 100%
    S.scale = 1;
    setDocControls(true);
    loaded(outcome.info);
    if (pagesMode()) layout();
    scrollToStart();
    updatePageNum();
    return;
  }
  if (outcome.error !== undefined) toast(`Could not open: ${outcome.error}`, 4000);
  await restore(previous, outcome.error === undefined);
}

/**
 * Sends the bytes to the engine and, while it answers "locked", asks for the password.
 * @param {Blob} bytes
 * @returns {Promise<{ info?: Info, pw?: string | null, error?: string }>}
 *   the engine's info record, nothing when the prompt was cancelled, or the failure text
 */
async function openBytes(bytes) {
  try {
    // A Blob travels as a reference: the engine reads its bytes itself.
    let reply = await call("open", { data: bytes });
    /** @type {string | null} */
    let pw = null;
    let message = "This PDF is password-protected. Password:";
    while ("locked" in reply) {
      const typed = await askPassword(message);
      if (typed === null) return {};
      reply = await call("unlock", { pw: typed });
      pw = typed;
      message = "Wrong password. Try again:";
    }
    return { info: reply, pw };
  } catch (e) {
    return { error: errorText(e) };
  }
}

/**
 * After a failed or cancelled open, gives the engine the shown document back
 * before anything else may reach it. Changes made in the document itself live
 * only in the engine and are gone with it: the user agreed to discard them, so
 * the document comes back as last read or saved, with a fresh history.
 * @param {{ bytes: Blob, pw: string | null } | null} previous
 * @param {boolean} cancelled the password prompt was cancelled (no message was shown)
 */
async function restore(previous, cancelled) {
  if (!previous) {
    resumeDoc(true); // nothing was shown
    return;
  }
  const name = S.name;
  const lost = S.undo.some((entry) => "edit" in entry);
  try {
    const reply = await openAgain(previous);
    if (lost) {
      resumeDoc(true);
      loaded(reply);
      if (cancelled) toast(`Unsaved changes to ${name} were discarded`, 4000);
      return;
    }
    // Same content as before; only steps that could have been redone in the
    // engine's journal are gone.
    if (S.redo.some((entry) => "edit" in entry)) S.redo = [];
    resumeDoc(false);
  } catch (e) {
    console.error("opening the shown document again:", e);
    resumeDoc(true);
    showEmpty();
    toast(`${name} had to be closed: ${errorText(e)}`, 4000);
  }
}

/** Back to the window without a document, when the engine no longer holds the shown one. */
export function showEmpty() {
  closeEditor(false).catch(() => {});
  clearModes();
  Object.assign(S, { path: null, name: "", bytes: null, pages: [], order: [], undo: [], redo: [] });
  S.anchor = null;
  S.sel.clear();
  forgetText();
  OP.pw = null;
  S.docGen++;
  notify("emptied");
  layout();
  setDocControls(false);
  $("name").replaceChildren();
  $("name").title = "";
  showWindowTitle("Quiltern");
  showFile(null, false);
}

/**
 * The reset after every load into the engine (opening, and the reload after a save).
 * @param {Info} info
 */
export function loaded(info) {
  S.pages = info.pages.map((p) => ({ w: p.w, h: p.h }));
  S.order = S.pages.map((_, i) => i);
  S.undo = [];
  S.redo = [];
  S.anchor = null;
  forgetText();
  S.sel.clear();
  S.docGen++;
  notify("loaded", info);
  changed();
}

async function guardClose() {
  if (OP.closing) return;
  OP.closing = true;
  try {
    if (await confirmDiscard()) await destroyWindow();
  } catch (e) {
    console.error("closing the window:", e);
  } finally {
    OP.closing = false;
  }
}

/**
 * Files dragged from other programs: paths and the pointer in physical pixels.
 * @param {{ kind: string, x?: number, y?: number, paths?: string[] }} d
 */
function onDrag(d) {
  // The mode that is on may take the files (Pages mode inserts them).
  const drops = docOpen() ? activeMode()?.drops : undefined;
  const ratio = dpr();
  const at =
    typeof d.x === "number" && typeof d.y === "number" && Number.isFinite(d.x) && Number.isFinite(d.y)
      ? { x: d.x / ratio, y: d.y / ratio }
      : null;
  if (d.kind === "enter" || d.kind === "over") {
    document.body.classList.add("dragging");
    if (drops && at) drops.over(at);
    return;
  }
  document.body.classList.remove("dragging");
  drops?.leave();
  if (d.kind !== "drop") return;
  const pdfs = (d.paths ?? []).filter((p) => PDF_NAME.test(p));
  if (!pdfs.length) return;
  if (drops) drops.drop(pdfs, at);
  else openPath(pdfs[0], false);
}
