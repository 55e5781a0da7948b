// @ts-check
// Share by email: the dialog with its two panes. The first time the user
// confirms their address with a code the service emails; after that the
// service's token stands for it. The document goes as saving would write it now.

import { $, el, errorText } from "../dom.js";
import { closeEditor } from "../document/editors.js";
import { docCall } from "../document/session.js";
import { S, dirty, docOpen } from "../document/state.js";
import { registerFeature, shareRefusal } from "../features.js";
import { userName } from "../host.js";
import { readSetting } from "../store.js";
import { toast } from "../toast.js";
import { menuItem, setMenu } from "../toolbar/menu.js";
import { forgetShareMe, loadShare, rememberRecipients, saveShareMe } from "./identity.js";
import { SHARE_MAX, emails, isEmail, mb, shareCall } from "./service.js";

/** @typedef {import("./identity.js").ShareMe} ShareMe */
/** @typedef {{ bytes: Uint8Array | null, error: unknown, done: Promise<void> }} PdfBuild */

export const SH = {
  /** @type {ShareMe | null} the confirmed identity */
  me: /** @type {ShareMe | null} */ (null),
  /** @type {string[]} recent recipients, most recent first */
  recent: /** @type {string[]} */ ([]),
  /** @type {"verify" | "send"} */
  pane: /** @type {"verify" | "send"} */ ("verify"),
  busy: false,
  /** the address a code was asked for, or "" when none was */
  codeSent: "",
  /** @type {PdfBuild | null} the document's bytes, being built or built */
  pdf: /** @type {PdfBuild | null} */ (null),
  /** the file the subject was last filled in for */
  subjectFor: "",
};

/** @type {Promise<void>} the stored identity, read once at start */
let loaded = Promise.resolve();

const isOpen = () => !$("shareDlg").hidden;

/** @param {string} text */
function showError(text) {
  $("shErr").textContent = text;
}

/** @param {string} label */
function goLabel(label) {
  $("shGo").textContent = label;
}

/**
 * A failure with the field to focus.
 * @param {string} field
 * @param {string} text
 */
function refuse(field, text) {
  $(field).focus();
  return new Error(text);
}

const tooLarge = (/** @type {number} */ n) =>
  `This PDF is ${mb(n)}; email can carry at most ${mb(SHARE_MAX)}.`;

export async function openShare() {
  if (!docOpen() || isOpen()) return;
  await closeEditor(true);
  setMenu(false);
  const refusal = shareRefusal();
  if (refusal) {
    toast(refusal, 4500);
    return;
  }
  await loaded;
  if (!docOpen() || isOpen()) return;
  SH.pdf = null;
  showError("");
  $("shareDlg").hidden = false;
  if (SH.me) showSendPane();
  else showVerifyPane();
  buildPdf();
}

export function closeShare() {
  if (SH.busy) return;
  $("shareDlg").hidden = true;
  SH.pdf = null;
}

/** Starts building the bytes that saving would write now. */
function buildPdf() {
  $("shSize").textContent = " · preparing…";
  /** @type {PdfBuild} */
  const build = { bytes: null, error: null, done: Promise.resolve() };
  build.done = docCall("save", { tidy: S.tidy, order: S.order }).then(
    (bytes) => {
      build.bytes = bytes;
      if (SH.pdf === build) showPdfSize();
    },
    (e) => {
      build.error = e;
      if (SH.pdf === build) showError(`Couldn't prepare the PDF: ${errorText(e)}`);
    },
  );
  SH.pdf = build;
}

function showPdfSize() {
  const bytes = SH.pdf?.bytes;
  if (!bytes) return;
  $("shSize").textContent = ` · ${mb(bytes.length)}${dirty() ? " · with your unsaved changes" : ""}`;
  if (bytes.length > SHARE_MAX) showError(tooLarge(bytes.length));
}

function showVerifyPane() {
  SH.pane = "verify";
  $("shVerify").hidden = false;
  $("shSend").hidden = true;
  setCodeAsked("");
  $("shName").value = SH.me?.name || readSetting("quiltern.author") || authorName;
  $("shEmail").value = SH.me?.email ?? "";
  goLabel("Send code");
  $("shGo").disabled = false;
  $($("shName").value.trim() ? "shEmail" : "shName").focus();
}

/** @param {string} email the address a code was asked for, or "" */
function setCodeAsked(email) {
  SH.codeSent = email;
  $("shCodeRow").hidden = !email;
  $("shCode").value = "";
}

function showSendPane() {
  const me = /** @type {ShareMe} */ (SH.me);
  SH.pane = "send";
  $("shVerify").hidden = true;
  $("shSend").hidden = false;
  $("shFrom").textContent = `${me.name || me.email} <${me.email}>`;
  $("shFile").textContent = S.name;
  if (!$("shSubject").value || SH.subjectFor !== S.name) {
    $("shSubject").value = S.name.replace(/\.pdf$/i, "");
    SH.subjectFor = S.name;
  }
  listRecent();
  goLabel("Send");
  showPdfSize();
  $("shTo").focus();
}

function listRecent() {
  const box = $("shRecent");
  box.replaceChildren();
  for (const address of SH.recent) {
    const chip = /** @type {HTMLButtonElement} */ (el("button", "chip"));
    chip.type = "button";
    chip.textContent = address;
    chip.title = `Add ${address}`;
    chip.addEventListener("click", () => {
      const typed = emails($("shTo").value);
      if (!typed.map((a) => a.toLowerCase()).includes(address))
        $("shTo").value = [...typed, address].join(", ") + ", ";
      $("shTo").focus();
    });
    box.append(chip);
  }
}

export async function shareGo() {
  if (SH.busy) return;
  showError("");
  SH.busy = true;
  $("shGo").disabled = true;
  try {
    if (SH.pane === "verify") await verifyStep();
    else await sendStep();
  } catch (e) {
    showError(errorText(e));
    if (/** @type {{ status?: number }} */ (e).status === 401) {
      SH.me = null;
      await forgetShareMe();
      const text = errorText(e);
      showVerifyPane();
      showError(text);
    }
  } finally {
    SH.busy = false;
    $("shGo").disabled = false;
  }
}

async function verifyStep() {
  const name = $("shName").value.trim();
  const email = $("shEmail").value.trim().toLowerCase();
  if (!name) throw refuse("shName", "Type your name (recipients see it).");
  if (!isEmail(email)) throw refuse("shEmail", "Type your email address.");
  if (SH.codeSent !== email) {
    goLabel("Sending…");
    try {
      await shareCall("/verify/start", { email, name });
    } finally {
      goLabel("Send code");
    }
    setCodeAsked(email);
    goLabel("Confirm");
    showError("");
    toast(`Code sent to ${email}`, 3000);
    $("shCode").focus();
    return;
  }
  const code = $("shCode").value.replace(/\D/g, "");
  if (code.length !== 6) throw refuse("shCode", "Type the 6-digit code from the email.");
  const answer = await shareCall("/verify/finish", { email, code });
  SH.me = { name, email, token: String(answer.token) };
  await saveShareMe(SH.me);
  showSendPane();
}

async function sendStep() {
  const me = /** @type {ShareMe} */ (SH.me);
  const to = [...new Set(emails($("shTo").value).map((a) => a.toLowerCase()))];
  if (!to.length) throw refuse("shTo", "Add at least one recipient.");
  const bad = to.find((a) => !isEmail(a));
  if (bad) throw refuse("shTo", `“${bad}” doesn't look like an email address.`);
  goLabel("Sending…");
  try {
    const build = /** @type {PdfBuild} */ (SH.pdf);
    await build.done;
    if (build.error) throw new Error(errorText(build.error));
    const bytes = /** @type {Uint8Array} */ (build.bytes);
    if (bytes.length > SHARE_MAX) throw new Error(tooLarge(bytes.length));
    const form = new FormData();
    form.append("token", me.token);
    form.append("name", me.name);
    form.append("to", to.join(","));
    form.append("subject", $("shSubject").value.trim());
    form.append("message", $("shMsg").value);
    form.append("pdf", new Blob([/** @type {BlobPart} */ (bytes)], { type: "application/pdf" }), S.name);
    await shareCall("/send", form);
  } finally {
    goLabel("Send");
  }
  SH.recent = rememberRecipients(to, SH.recent);
  $("shTo").value = "";
  $("shMsg").value = "";
  SH.busy = false;
  closeShare();
  toast(`Sent to ${to.join(", ")}. A copy went to you.`, 4000);
}

/** The comment author's default: the user's name from the host. */
let authorName = "";

/**
 * The dialog's keys: Escape closes, Enter in a one-line field and Ctrl+Enter
 * press the main button; nothing reaches the window's shortcuts.
 * @param {import("../toolbar/keys.js").KeyInfo} k
 */
function dialogKey(k) {
  if (k.key === "Escape") {
    closeShare();
    return true;
  }
  if (k.key === "Enter" && (k.ctrl || document.activeElement instanceof HTMLInputElement)) {
    shareGo();
    return true;
  }
  return false;
}

export function wireShare() {
  loaded = loadShare().then(({ me, recent }) => {
    SH.me = me;
    SH.recent = recent;
  });
  userName().then(
    (name) => (authorName = name ?? ""),
    () => {},
  );
  registerFeature({
    name: "share",
    controls: ["shareBtn", "miShare"],
    keys: [{ phase: "modal", when: () => isOpen(), act: dialogKey }],
  });
  $("shareBtn").addEventListener("click", () => openShare());
  menuItem("miShare", openShare);
  $("shCancel").addEventListener("click", () => closeShare());
  $("shGo").addEventListener("click", () => shareGo());
  $("shChange").addEventListener("click", () => {
    showError("");
    showVerifyPane();
  });
  $("shareDlg").addEventListener("pointerdown", (/** @type {PointerEvent} */ e) => {
    if (e.target === $("shareDlg")) closeShare();
  });
  $("shCode").addEventListener("input", () => {
    const digits = $("shCode").value.replace(/\D/g, "").slice(0, 6);
    $("shCode").value = digits;
    if (digits.length === 6) shareGo();
  });
}
