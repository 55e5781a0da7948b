// @ts-check
// One history for every change. Page-order changes live only here (an entry
// holds the order before the change); every other entry stands for one step
// of the engine's journal. When the engine reloads the document and empties
// its journal, the steps below are baked (`bake`): they stay in the document
// and can no longer be undone.

import { changed } from "./changed.js";
import { errorText } from "../dom.js";
import { closeEditor } from "./editors.js";
import { forgetPages, resized } from "./pagelist.js";
import { docCall, isStale } from "./session.js";
import { S } from "./state.js";
import { setTitle } from "./title.js";
import { toast } from "../toast.js";
import { refreshPage } from "../view/view.js";

/** @typedef {import("./state.js").HistoryEntry} HistoryEntry */

export const H = {
  /** an undo or redo waits for the engine */
  undoing: false,
};

export const BAKED_TEXT = "Changes made before an undone redaction can't be undone (they will be saved)";

/**
 * A kind of entry that a feature brings, when going through the engine takes
 * more than the journal's `undo` and `redo`.
 * @typedef {object} EntryKind
 * @property {(entry: HistoryEntry) => boolean} owns
 * @property {(entry: HistoryEntry) => Promise<void>} [undo] sent instead of `undo`
 * @property {(entry: HistoryEntry) => Promise<void>} [redo] sent instead of `redo`
 * @property {(entry: HistoryEntry, redo: boolean) => void} [shown] once the window is up to date
 * @property {boolean} [redoneWithoutJournal] it can still be redone after `bake`
 */

/** @type {EntryKind[]} */
const KINDS = [];

/** @param {EntryKind} kind */
export function registerEntryKind(kind) {
  KINDS.push(kind);
}

/** @param {HistoryEntry} entry */
const kindOf = (entry) => KINDS.find((kind) => kind.owns(entry));

/** Document changes sent to the engine whose entries are not pushed yet. */
const inFlight = new Set();

/**
 * Runs a change of the document. An undo waits for changes in flight: the
 * engine applies the change first, so its entry must be on the history
 * before the undo picks the entry to take back.
 * @template T
 * @param {() => Promise<T>} job
 * @returns {Promise<T>}
 */
export async function changing(job) {
  const running = job();
  inFlight.add(running);
  try {
    return await running;
  } finally {
    inFlight.delete(running);
  }
}

/**
 * Pushes a new change's entry (after the change succeeded): a new change ends
 * the redo chain, as the engine's journal drops its redo steps.
 * @param {HistoryEntry} entry
 */
export function pushChange(entry) {
  S.undo.push(entry);
  S.redo = [];
}

/**
 * A change of the page order: one history entry, no engine step. Refused
 * (false) while an undo or redo waits for the engine: the entry it takes back
 * or brings back would no longer match the pages it restores.
 * @param {number[]} order
 * @returns {boolean} the change was made
 */
export function commit(order) {
  if (H.undoing) return false;
  pushChange({ order: S.order });
  S.order = order;
  changed();
  return true;
}

/**
 * Undoes the newest change, or redoes the newest undone one.
 * @param {boolean} [redo]
 */
export async function undo(redo = false) {
  const source = () => (redo ? S.redo : S.undo);
  if (!source().length || H.undoing) return;
  // Closing an open editor may apply its change first, which pushes an entry.
  H.undoing = true;
  try {
    await closeEditor(true);
    while (inFlight.size) await Promise.allSettled([...inFlight]);
  } catch (e) {
    console.error("closing the editor:", e);
  } finally {
    H.undoing = false;
  }
  // The lists are read again after every wait: baking (after a reloading
  // undo) replaces the redo list with a new array.
  const to = () => (redo ? S.undo : S.redo);
  const entry = source().pop();
  if (!entry) return;
  const done = redo ? "Redone" : "Undone";

  if (entry.order) {
    to().push({ order: S.order });
    S.order = entry.order;
    changed();
    toast(done, 1200);
    return;
  }
  if (entry.baked) {
    source().push(entry);
    toast(BAKED_TEXT, 4500);
    return;
  }

  const gen = S.docGen;
  const kind = kindOf(entry);
  const send = redo ? kind?.redo : kind?.undo;
  H.undoing = true;
  try {
    if (send) await send(entry);
    else await docCall(redo ? "redo" : "undo");
  } catch (e) {
    H.undoing = false;
    if (isStale(e) || gen !== S.docGen) return; // another document was loaded meanwhile
    source().push(entry);
    toast(`${redo ? "Could not redo: " : "Could not undo: "}${errorText(e)}`, 4000);
    return;
  }
  H.undoing = false;
  if (gen !== S.docGen) return;
  to().push(entry);
  await showEntry(entry, redo);
  kind?.shown?.(entry, redo);
  toast(done, 1200);
}

/**
 * Brings the window up to date after an engine step was undone or redone.
 * @param {HistoryEntry} entry
 * @param {boolean} redo
 */
async function showEntry(entry, redo) {
  const edit = entry.edit ?? [];
  if (entry.insert) {
    const { sizes, before, after } = entry.insert;
    const n = sizes.length;
    if (redo) {
      S.pages.push(...sizes.map((s) => ({ w: s.w, h: s.h })));
      S.order = after;
    } else {
      const first = S.pages.length - n;
      forgetPages(Array.from({ length: n }, (_, k) => first + k));
      S.pages.length = first;
      S.order = before;
    }
    changed();
  } else if (entry.resize) {
    try {
      resized(edit, await docCall("sizes", { pages: edit }));
    } catch (e) {
      // The sizes stay as they were until the next load (none, if the document was replaced).
      if (!isStale(e)) console.error("page sizes after undo:", e);
      setTitle();
    }
  } else {
    setTitle();
    for (const src of edit) refreshPage(src);
  }
}

/**
 * Right after the engine reloaded the document with an empty journal: the
 * document steps below stay in the document for good, and only page-order
 * entries can still be redone.
 */
export function bake() {
  for (const entry of S.undo) if (entry.edit) entry.baked = true;
  S.redo = S.redo.filter((entry) => entry.order || kindOf(entry)?.redoneWithoutJournal);
}
