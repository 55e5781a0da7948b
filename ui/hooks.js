// @ts-check
// Where the features built in their own modules (the grid, the editing
// modes, saving, printing) plug into the shell and the page view. Each module
// puts its functions here when it is wired; until then these do nothing.

/** @typedef {{ x: number, y: number }} Point */

export const hooks = {
  /**
   * Closes the open editor (edit box, signature box or comment card), sending
   * its change first when `apply` is true; settles once that change is done.
   * @type {(apply: boolean) => Promise<void>}
   */
  closeEditor: async (apply) => {},
  /** Shows the stored settings of the other modules at start-up. */
  showSettings: () => {},

  /** Throws the thumbnail grid away. */
  resetGrid: () => {},
  /** Puts the grid's tiles in display order and shows the selection. */
  arrangeGrid: () => {},
  /** @type {(src: number) => void} drops one page's thumbnail */
  forgetThumb: (src) => {},
  /** @type {(at: Point) => void} shows where dragged pages would land (window coordinates) */
  dropSpot: (at) => {},
  hideMarker: () => {},
  /** @type {(paths: string[], at: Point | null) => void} inserts dropped PDFs */
  insertFiles: (paths, at) => {},

  /** @type {(meta: any) => void} fills the Tidy pop-up's list */
  showMeta: (meta) => {},
  closePop: () => {},
  preparePrint: () => {},

  /** How many redaction marks wait to be applied. */
  markCount: () => 0,
  /** Applies the redaction marks, after its own confirmation. */
  applyRedactions: async () => {},
  /** Shows the count of redaction marks not yet applied. */
  showMarkCount: () => {},
  /** @type {(box: HTMLElement, src: number) => void} draws a page's redaction marks */
  renderMarks: (box, src) => {},
  /** @type {(box: HTMLElement, src: number, comments: any[]) => void} adds the comment layer */
  annotLayer: (box, src, comments) => {},
  /** Forgets the per-page comment counts, and counts again in Comment mode. */
  recountComments: () => {},

  // Saving and printing.
  /** @type {(asNew: boolean) => Promise<void> | void} */
  save: (asNew) => {},
  /** @type {() => Promise<void> | void} */
  print: () => {},
  popOpen: () => false,

  // Pages mode's keys.
  selectAll: () => {},
  deleteSelected: () => {},
  /** Clears the selection; false when nothing was selected. */
  clearSelection: () => false,

  // Dialogs and editors of the editing modes, as the keyboard sees them.
  sigDialogOpen: () => false,
  closeSigDialog: () => {},
  shareDialogOpen: () => false,
  closeShareDialog: () => {},
  /** A signature box is being placed. */
  placingSignature: () => false,
  applySignature: () => {},
  discardSignature: () => {},
  /** The open comment card shows an existing comment. */
  cardShowsComment: () => false,
  deleteCardComment: () => {},
  cardOpen: () => false,
  /** Closes the comment card, keeping its text. */
  closeCard: () => {},
  /** Takes the focus out of Redact mode's find field; false when it did not have it. */
  blurRedactFind: () => false,
};
