// @ts-check
// The saved signature (`SIG`) and the ink colour, both kept in local storage.

import { $ } from "../dom.js";
import { readSetting, storeSetting, writeSetting } from "../store.js";

const SIG_KEY = "quiltern.signature";
const INK_KEY = "quiltern.ink";
const PNG_URL = "data:image/png;base64,";
export const DEFAULT_INK = "#111111";

/**
 * The saved signature: a trimmed PNG with a transparent background.
 * @typedef {{ png: string, w: number, h: number }} Signature
 */

export const SV = {
  /** @type {Signature | null} */
  sig: null,
  ink: DEFAULT_INK,
};

/** Reads the saved signature and the ink; anything malformed leaves the default. */
export function readSaved() {
  SV.sig = parseSignature(readSetting(SIG_KEY));
  const ink = readSetting(INK_KEY);
  SV.ink = ink !== null && /^#[0-9a-fA-F]{6}$/.test(ink) ? ink : DEFAULT_INK;
  showPreview();
}

/**
 * @param {string | null} text
 * @returns {Signature | null}
 */
export function parseSignature(text) {
  if (text === null) return null;
  try {
    const sig = JSON.parse(text);
    if (typeof sig?.png !== "string" || !sig.png.startsWith(PNG_URL)) return null;
    const w = Number(sig.w);
    const h = Number(sig.h);
    if (!(w > 0 && h > 0)) return null;
    return { png: sig.png, w, h };
  } catch {
    return null;
  }
}

/**
 * Makes `sig` the saved signature; answers whether storing it worked (it is
 * used while the program runs either way).
 * @param {Signature} sig
 */
export function saveSignature(sig) {
  SV.sig = sig;
  showPreview();
  return storeSetting(SIG_KEY, JSON.stringify(sig));
}

/** @param {string} ink */
export function saveInk(ink) {
  SV.ink = ink;
  writeSetting(INK_KEY, ink);
}

/**
 * The PNG file's bytes of a signature's data URL.
 * @param {string} png
 */
export function pngBytes(png) {
  const text = atob(png.slice(PNG_URL.length));
  const bytes = new Uint8Array(text.length);
  for (let k = 0; k < text.length; k++) bytes[k] = text.charCodeAt(k);
  return bytes;
}

/** The toolbar's preview, hidden while there is no saved signature. */
function showPreview() {
  const img = $("signPreview");
  img.hidden = !SV.sig;
  if (SV.sig) img.src = SV.sig.png;
  else img.removeAttribute("src");
}
