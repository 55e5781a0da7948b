// @ts-check
// The open editor: at most one thing that holds a change not yet sent to the
// engine (the edit box, a signature being placed, a comment card). Every
// action of the window that touches the document closes it first, applying
// what it holds, so that change comes first in the history.
//
// Closing is shared: while an editor is closing (its change is with the
// engine), every further `closeEditor` answers the same completion, so Enter
// followed by a click away sends the change once and both wait for it.

/**
 * @typedef {object} Editor
 * @property {string} name
 * @property {() => boolean} isOpen open, or still closing (its change with the engine)
 * @property {(apply: boolean) => Promise<void>} close sends its change first when `apply`;
 *   settles once that change is done. Reads what it holds before its first await.
 */

/** @type {Editor[]} */
const EDITORS = [];

/** @type {Map<Editor, Promise<void>>} completions of editors being closed */
const CLOSING = new Map();

/** @param {Editor} editor */
export function registerEditor(editor) {
  EDITORS.push(editor);
}

/** An editor is open (or still closing). */
export function editorOpen() {
  return EDITORS.some((editor) => editor.isOpen());
}

/**
 * Closes the open editor, sending its change first when `apply` is true.
 * Settles once that change is done and never fails: an editor shows its own
 * failures as messages. An editor already closing answers its pending
 * completion, whatever `apply` asks.
 * @param {boolean} apply
 * @returns {Promise<void>}
 */
export function closeEditor(apply) {
  const editor = EDITORS.find((e) => e.isOpen());
  if (!editor) return Promise.resolve();
  const pending = CLOSING.get(editor);
  if (pending) return pending;
  const done = (async () => {
    try {
      await editor.close(apply);
    } catch (e) {
      console.error(`closing ${editor.name}:`, e);
    } finally {
      CLOSING.delete(editor);
    }
  })();
  // A close that finished without waiting has already left the map.
  if (editor.isOpen()) CLOSING.set(editor, done);
  return done;
}
