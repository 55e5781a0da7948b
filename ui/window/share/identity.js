// @ts-check
// The confirmed sender (name, address and the service's token) and the recent
// recipients. The token lives in the desktop's credential store through the
// host, never in local storage; storage failures are ignored.

import { deleteToken, readToken, saveToken } from "../host.js";
import { readSetting, writeSetting } from "../store.js";

/** @typedef {{ name: string, email: string, token: string }} ShareMe */

const ME_KEY = "quiltern.share";
const RECENT_KEY = "quiltern.shareRecent";
const RECENT_MAX = 8;

/**
 * @param {string} key
 * @returns {any}
 */
function readJson(key) {
  try {
    return JSON.parse(readSetting(key) ?? "null");
  } catch {
    return null;
  }
}

/**
 * Reads the stored identity and recent recipients. A token that an earlier
 * version kept in local storage moves to the credential store first.
 * @returns {Promise<{ me: ShareMe | null, recent: string[] }>}
 */
export async function loadShare() {
  const list = readJson(RECENT_KEY);
  const recent = Array.isArray(list) ? list.filter((a) => typeof a === "string").slice(0, RECENT_MAX) : [];
  const stored = readJson(ME_KEY);
  if (!stored || typeof stored !== "object") return { me: null, recent };
  const name = typeof stored.name === "string" ? stored.name : "";
  const email = typeof stored.email === "string" ? stored.email : "";
  let token = "";
  if (typeof stored.token === "string" && stored.token) {
    token = stored.token;
    try {
      await saveToken(token);
    } catch (e) {
      console.warn("share token:", e);
    }
    writeSetting(ME_KEY, JSON.stringify({ name, email }));
  } else {
    try {
      token = (await readToken()) ?? "";
    } catch (e) {
      console.warn("share token:", e);
    }
  }
  return { me: email && token ? { name, email, token } : null, recent };
}

/** @param {ShareMe} me */
export async function saveShareMe(me) {
  writeSetting(ME_KEY, JSON.stringify({ name: me.name, email: me.email }));
  try {
    await saveToken(me.token);
  } catch (e) {
    console.warn("share token:", e);
  }
}

/** Forgets the identity in storage, token included. */
export async function forgetShareMe() {
  try {
    window.localStorage.removeItem(ME_KEY);
  } catch {
    // nothing stored, or no storage
  }
  try {
    await deleteToken();
  } catch (e) {
    console.warn("share token:", e);
  }
}

/**
 * The recipients first, then the earlier ones not among them; stored.
 * @param {string[]} sent
 * @param {string[]} earlier
 */
export function rememberRecipients(sent, earlier) {
  const recent = [...sent, ...earlier.filter((a) => !sent.includes(a))].slice(0, RECENT_MAX);
  writeSetting(RECENT_KEY, JSON.stringify(recent));
  return recent;
}
