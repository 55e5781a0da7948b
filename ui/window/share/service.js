// @ts-check
// Calls to the share service, and the rules for the addresses and sizes the
// dialog shows.

import { shareService } from "../host.js";

/** The largest document that email carries. */
export const SHARE_MAX = 25 * 1024 * 1024;

const UNREACHABLE = "Couldn't reach the share service. Check the internet connection.";

/**
 * A failure of a call, with the HTTP status when the service answered.
 * @typedef {Error & { status?: number }} ShareFailure
 */

/**
 * @param {string} text
 * @param {number} [status]
 * @returns {ShareFailure}
 */
function failure(text, status) {
  return Object.assign(new Error(text), { status });
}

/** @type {Promise<string> | null} */
let baseAddress = null;

/**
 * The service's base address from the program's setting. Only https, except
 * on this computer, so a token never crosses the network in the clear.
 * @returns {Promise<string>}
 */
function base() {
  baseAddress ??= shareService().then((text) => {
    /** @type {URL} */
    let url;
    try {
      url = new URL(text);
    } catch {
      throw failure(`The share service's address “${text}” is not a web address.`);
    }
    const loopback = /^(localhost|127(\.\d{1,3}){3}|\[::1\])$/.test(url.hostname);
    if (!(url.protocol === "https:" || (url.protocol === "http:" && loopback)))
      throw failure(`The share service's address must start with https:// (not “${text}”).`);
    return url.origin + url.pathname.replace(/\/+$/, "");
  });
  return baseAddress;
}

/**
 * POSTs to the service: a form as multipart form data, anything else as JSON.
 * Answers the service's answer when its `ok` is true; otherwise fails with its
 * text and the HTTP status.
 * @param {string} path
 * @param {FormData | Record<string, unknown>} body
 * @returns {Promise<Record<string, any>>}
 */
export async function shareCall(path, body) {
  const url = (await base()) + path;
  /** @type {Response} */
  let response;
  try {
    response =
      body instanceof FormData
        ? await fetch(url, { method: "POST", body })
        : await fetch(url, {
            method: "POST",
            headers: { "Content-Type": "application/json" },
            body: JSON.stringify(body),
          });
  } catch {
    throw failure(UNREACHABLE);
  }
  /** @type {Record<string, any>} */
  let answer;
  try {
    answer = await response.json();
    if (!answer || typeof answer !== "object") throw new Error("not an object");
  } catch {
    answer = { ok: false, error: `The share service answered ${response.status}.` };
  }
  if (answer.ok !== true) {
    const text = typeof answer.error === "string" && answer.error ? answer.error : "Something went wrong.";
    throw failure(text, response.status);
  }
  return answer;
}

/**
 * An email address as this window accepts one.
 * @param {string} text
 */
export function isEmail(text) {
  return /^[^\s@]+@[^\s@]+\.[^\s@]{2,}$/.test(text);
}

/**
 * A typed list of addresses: split at white space, commas and semicolons.
 * @param {string} text
 * @returns {string[]}
 */
export function emails(text) {
  return text
    .split(/[\s,;]+/)
    .map((piece) => piece.trim())
    .filter(Boolean);
}

/**
 * A size as the dialog shows it.
 * @param {number} n bytes
 */
export function mb(n) {
  if (n >= 1048576) return `${(n / 1048576).toFixed(1)} MB`;
  return `${Math.max(1, Math.round(n / 1024))} KB`;
}
