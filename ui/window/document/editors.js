// @ts-check
// The open editor: at most one thing that holds a change not yet sent to the
// engine (the edit box, a signature being placed, a comment card). Every
// action of the window that touches the document closes it first, applying
// what it holds, so that change comes first in the history.

/**
 * @typedef {object} Editor
 * @property {string} name
 * @property {() => boolean} isOpen
 * @property {(apply: boolean) => Promise<void>} close sends its change first when `apply`;
 *   settles once that change is done
 */

/** @type {Editor[]} */
const EDITORS = [];

/** @param {Editor} editor */
export function registerEditor(editor) {
  EDITORS.push(editor);
}

/** An editor is open. */
export function editorOpen() {
  return EDITORS.some((editor) => editor.isOpen());
}

/**
 * Closes the open editor, sending its change first when `apply` is true;
 * settles once that change is done.
 * @param {boolean} apply
 */
export async function closeEditor(apply) {
  for (const editor of EDITORS) if (editor.isOpen()) await editor.close(apply);
}
