// @ts-check
// The page's side of the bridge to the native host.
//
// JSON commands go to the host's reply-capable script message handler "quiltern",
// which only the app's top frame can reach (see hostCall); raw bytes travel both ways as fetch() bodies on the app's own scheme, so a
// 50 MB PDF is never turned into base64 or a JS string.

const ORIGIN = "quiltern://app";

/** @type {Map<number, { resolve: (value: any) => void, reject: (error: Error) => void }>} */
const waiting = new Map();
let lastCall = 0;

// The host's bridge lives in a script world of its own in the app's top frame; calls and
// answers travel as events carrying JSON text.
window.addEventListener("quiltern-answer", (e) => {
  const detail = /** @type {CustomEvent} */ (e).detail;
  if (typeof detail !== "string") return;
  const reply = JSON.parse(detail);
  const call = waiting.get(reply.id);
  if (!call) return;
  waiting.delete(reply.id);
  if ("error" in reply) call.reject(new Error(reply.error));
  else call.resolve(reply.value);
});

/**
 * Runs a JSON host command and answers its JSON result.
 * Rejects with an Error whose message is the host's failure text.
 * @param {string} cmd
 * @param {Record<string, any>} [args]
 * @returns {Promise<any>}
 */
export function hostCall(cmd, args = {}) {
  const id = ++lastCall;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    const detail = JSON.stringify({ id, cmd, args });
    const taken = !window.dispatchEvent(new CustomEvent("quiltern-call", { cancelable: true, detail }));
    if (!taken) {
      waiting.delete(id);
      reject(new Error("the native host is not available"));
    }
  });
}

/**
 * Rejects with the failure text that the host put in the response body.
 * @param {Response} response
 */
async function bytesOrFailure(response) {
  if (!response.ok) throw new Error(await response.text());
  return new Uint8Array(await response.arrayBuffer());
}

/**
 * What a file on disk was when it was read or written, or is now: its size, modification time
 * (nanoseconds, as a string) and SHA-256 hash, and whether the user made it read-only.
 * @typedef {{ exists: boolean, size?: number, mtime?: string, sha256?: string, readOnly?: boolean }} DiskState
 */

/**
 * The file's path for a `path` header: percent-encoded UTF-8 like encodeURIComponent. A file
 * name that is not UTF-8 reaches the page with each such byte as a lone surrogate U+DC80 to
 * U+DCFF; it goes back as that surrogate's UTF-8 form, which the host turns into the byte again.
 * @param {string} path
 */
export function encodePath(path) {
  let out = "";
  for (const ch of path) {
    const unit = ch.charCodeAt(0);
    if (ch.length === 1 && unit >= 0xdc80 && unit <= 0xdcff) {
      out += `%ED%${(0x80 | ((unit >> 6) & 0x3f)).toString(16).toUpperCase()}%${(0x80 | (unit & 0x3f)).toString(16).toUpperCase()}`;
    } else if (ch.length === 1 && unit >= 0xd800 && unit <= 0xdfff) {
      out += "%EF%BF%BD"; // any other lone surrogate names no file
    } else {
      out += encodeURIComponent(ch);
    }
  }
  return out;
}

/** @param {Response} response @returns {DiskState} */
function diskStateOf(response) {
  const text = response.headers.get("disk-state");
  return text ? JSON.parse(text) : { exists: false };
}

/**
 * The host's answer to reading a file: its bytes, or the failure text. The host
 * reads only regular files.
 * @param {string} path
 */
function fileResponse(path) {
  return fetch(`${ORIGIN}/host/read_file`, {
    method: "POST",
    headers: { path: encodePath(path) },
  });
}

/**
 * Frees a buffer's memory at once, where the browser can (it empties it): the
 * garbage collector would let go of a large one only some time later.
 * @param {ArrayBufferLike} buffer
 */
export function discard(buffer) {
  /** @type {{ transfer?: (length: number) => ArrayBuffer }} */ (buffer).transfer?.(0);
}

/** Bytes gathered from the response before they go into the Blob as one part. */
const BLOB_PART = 8 << 20;

/**
 * Reads a whole file into a Blob, with what it was on disk when read. A Blob's
 * bytes are kept by the browser outside the page's own memory, and the file's
 * bytes go into it part by part as they arrive: the page never holds them all.
 * @param {string} path
 * @returns {Promise<{ blob: Blob, disk: DiskState }>}
 */
export async function readFileBlob(path) {
  const response = await fileResponse(path);
  if (!response.ok || !response.body) throw new Error(await response.text());
  /** @type {Blob[]} */
  const parts = [];
  /** @type {BlobPart[]} */
  let pending = [];
  let size = 0;
  const reader = response.body.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (value) {
      pending.push(/** @type {Uint8Array<ArrayBuffer>} */ (value));
      size += value.byteLength;
    }
    if (size >= BLOB_PART || (done && pending.length)) {
      parts.push(new Blob(pending));
      // The Blob has the bytes now; the garbage collector would let go of
      // these copies only some time later, and the whole file may be read by then.
      for (const chunk of pending) discard(/** @type {Uint8Array} */ (chunk).buffer);
      pending = [];
      size = 0;
    }
    if (done) break;
  }
  return { blob: new Blob(parts, { type: "application/pdf" }), disk: diskStateOf(response) };
}

/**
 * Reads a whole file.
 * @param {string} path
 * @returns {Promise<Uint8Array>}
 */
export async function readFile(path) {
  return bytesOrFailure(await fileResponse(path));
}

/**
 * What the file is on disk now; `exists` false when there is none.
 * @param {string} path
 * @returns {Promise<DiskState>}
 */
export async function fileState(path) {
  const response = await fetch(`${ORIGIN}/host/file_state`, {
    method: "POST",
    headers: { path: encodePath(path) },
  });
  if (!response.ok) throw new Error(await response.text());
  return /** @type {DiskState} */ (await response.json());
}

/**
 * Writes a whole file safely (temporary file beside it, then renamed over it; through a
 * symbolic link, the file it names). Answers what was written.
 * @param {string} path
 * @param {Uint8Array} bytes
 * @returns {Promise<DiskState>}
 */
export async function writeFile(path, bytes) {
  const response = await fetch(`${ORIGIN}/host/write_file`, {
    method: "POST",
    headers: { "content-type": "application/octet-stream", path: encodePath(path) },
    body: /** @type {BodyInit} */ (/** @type {unknown} */ (bytes)),
  });
  await bytesOrFailure(response);
  return diskStateOf(response);
}

/**
 * Opens the system's print dialog for a finished PDF; the host hands the PDF itself to the
 * print system. Settles once the print system has the job ({ printed: true }) or the dialog
 * was cancelled ({ printed: false }); rejects with the host's failure text.
 * @param {Uint8Array} bytes
 * @param {string} title the document's name, the print job's title
 * @returns {Promise<{ printed: boolean }>}
 */
export async function printPdf(bytes, title) {
  const response = await fetch(`${ORIGIN}/host/print`, {
    method: "POST",
    headers: { "content-type": "application/pdf", title: encodeURIComponent(title) },
    body: /** @type {BodyInit} */ (/** @type {unknown} */ (bytes)),
  });
  if (!response.ok) throw new Error(await response.text());
  return /** @type {{ printed: boolean }} */ (await response.json());
}

/** @returns {Promise<string | null>} */
export const initialFile = () => hostCall("initial_file");
/** @returns {Promise<string>} */
export const userName = () => hostCall("user_name");
/** @param {string} url */
export const openUrl = (url) => hostCall("open_url", { url });
/** @param {string} title */
export const setWindowTitle = (title) => hostCall("set_title", { title });
/** Lets the window go: the page has decided that it may close. */
export const destroyWindow = () => hostCall("destroy_window");
/**
 * Tells the host which file the window shows (none without a path), and
 * whether it has unsaved changes: the host opens it again if the page dies.
 * @param {string | null} path
 * @param {boolean} dirty
 */
export const setShownFile = (path, dirty) => hostCall("shown_file", path === null ? {} : { path, dirty });
/**
 * Why the page was loaded anew after the web view's process died, once; null on a normal start.
 * @returns {Promise<{ reason: string, path: string | null, dirty: boolean } | null>}
 */
export const restarted = () => hostCall("restarted");

/**
 * @typedef {{ name: string, extensions: string[] }} FileFilter
 * @param {{ multiple?: boolean, directory?: boolean, filters?: FileFilter[] }} options
 * @returns {Promise<string | string[] | null>}
 */
export const openDialog = (options) => hostCall("dialog_open", options);
/**
 * @param {{ defaultPath?: string, filters?: FileFilter[] }} options
 * @returns {Promise<string | null>}
 */
export const saveDialog = (options) => hostCall("dialog_save", options);
/**
 * @param {string} message
 * @param {{ title?: string, kind?: string, okLabel?: string, cancelLabel?: string }} options
 * @returns {Promise<boolean>}
 */
export const ask = (message, options) => hostCall("dialog_ask", { message, ...options });

/** @param {string} token */
export const saveToken = (token) => hostCall("token_save", { token });
/** @returns {Promise<string | null>} */
export const readToken = () => hostCall("token_read");
export const deleteToken = () => hostCall("token_delete");
/** @returns {Promise<string>} the share service's base address (a setting of the program) */
export const shareService = () => hostCall("share_service");

/**
 * Events that the host delivers to the page as DOM events on window:
 * "quiltern-drag" with detail { kind: "enter"|"over"|"drop"|"leave", x, y, paths? }
 * (x and y in physical pixels from the web view's top-left corner).
 * @param {"drag"} name
 * @param {(detail: any) => void} listener
 */
export function onHostEvent(name, listener) {
  window.addEventListener(`quiltern-${name}`, (e) => listener(/** @type {CustomEvent} */ (e).detail));
}

/**
 * The user asked to close the window. The host keeps the window open and
 * leaves the decision to `decide`, which lets it go with destroyWindow();
 * a page without a listener is closed by the host at once.
 * @param {() => void} decide
 */
export function onCloseRequest(decide) {
  window.addEventListener("quiltern-close", (e) => {
    e.preventDefault();
    decide();
  });
}
