// @ts-check
// The pop-ups under the toolbar (the File menu, the Tidy pop-up): at most one
// is open. A click outside every pop-up and its button closes them; Escape
// closes the open one.

/**
 * @typedef {object} Popup
 * @property {string} selector what counts as inside: the pop-up and its button
 * @property {() => boolean} isOpen
 * @property {() => void} close
 */

/** @type {Popup[]} */
const POPUPS = [];

/** @param {Popup} popup */
export function registerPopup(popup) {
  POPUPS.push(popup);
}

/** @returns {Popup | undefined} */
export function openPopup() {
  return POPUPS.find((popup) => popup.isOpen());
}

/**
 * Closes every pop-up but `keep`.
 * @param {Popup} [keep]
 */
export function closePopups(keep) {
  for (const popup of POPUPS) if (popup !== keep && popup.isOpen()) popup.close();
}

export function wirePopups() {
  document.addEventListener("click", (e) => {
    const t = e.target instanceof Element ? e.target : null;
    if (t && POPUPS.some((popup) => t.closest(popup.selector))) return;
    closePopups();
  });
}
