// @ts-check
// Settings in the web view's local storage. The store may be unavailable or
// full; then the default stays and nobody is told.

/**
 * @param {string} key
 * @returns {string | null}
 */
export function readSetting(key) {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

/**
 * @param {string} key
 * @param {string} value
 */
export function writeSetting(key, value) {
  storeSetting(key, value);
}

/**
 * Like `writeSetting`, for a caller that tells the user when storing failed.
 * @param {string} key
 * @param {string} value
 * @returns {boolean} it was stored
 */
export function storeSetting(key, value) {
  try {
    window.localStorage.setItem(key, value);
    return true;
  } catch {
    return false; // keep going with the value in memory
  }
}
