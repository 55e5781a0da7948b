// @ts-check
// The share service for end-to-end tests: started on a loopback port with its
// mail going to an outbox folder, and the messages read back from there.

import { execFileSync, spawn } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { releaseGroup, signalGroup, tempDir, watchGroup } from "./cleanup.mjs";
import { waitFor } from "./wait.mjs";

const ROOT = resolve(import.meta.dirname, "../../..");
const BIN =
  process.env.QUILTERN_SHARE_BIN ??
  join(resolve(ROOT, process.env.QUILTERN_BIN ?? "build/quiltern"), "../service/quiltern-share");

/**
 * Starts the service; `port` 0 picks a free one. A fresh folder each start:
 * tokens given by an earlier start are unknown to a new one.
 * @param {number} [port]
 * @param {string[]} [args] more settings
 */
export async function startShareService(port = 0, args = []) {
  const dir = tempDir("quiltern-share-");
  const outbox = join(dir, "outbox");
  const child = spawn(
    BIN,
    ["--port", String(port), "--db", join(dir, "state.sqlite3"), "--outbox", outbox, ...args],
    {
      detached: true,
      stdio: ["ignore", "pipe", "ignore"],
    },
  );
  watchGroup(/** @type {number} */ (child.pid));
  /** @type {string} */
  const line = await new Promise((resolveLine, reject) => {
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(`the share service ended (${code})`)));
    createInterface({ input: /** @type {any} */ (child.stdout) }).once("line", resolveLine);
  });
  const base = line.split(" ").pop() ?? "";
  return {
    pid: /** @type {number} */ (child.pid),
    base,
    port: Number(base.split(":").pop()),
    outbox,
    /** Every message in the outbox, parsed. */
    mails() {
      let files = [];
      try {
        files = readdirSync(outbox).filter((f) => f.endsWith(".eml"));
      } catch {
        return [];
      }
      return files.sort().map((f) => parseEml(join(outbox, f)));
    },
    /**
     * Waits for a message to this address (To or Cc) beyond the first `after`.
     * @param {string} address
     * @param {number} [after]
     */
    waitForMail(address, after = 0) {
      return waitFor(
        () =>
          this.mails()
            .slice(after)
            .find((m) => m.to.includes(address) || m.cc.includes(address)),
        {
          message: `a mail to ${address}`,
        },
      );
    },
    stop() {
      signalGroup(/** @type {number} */ (child.pid), "SIGTERM");
      releaseGroup(/** @type {number} */ (child.pid));
    },
  };
}

const PARSE = `
import base64, json, sys
from email import policy
from email.parser import BytesParser
m = BytesParser(policy=policy.default).parse(open(sys.argv[1], "rb"))
addrs = lambda h: [a.addr_spec for a in m[h].addresses] if m[h] else []
print(json.dumps({
  "subject": str(m["subject"]), "from": str(m["from"]), "to": addrs("to"), "cc": addrs("cc"),
  "replyTo": addrs("reply-to"), "text": m.get_body(("plain",)).get_content(),
  "attachments": [{"name": a.get_filename(), "data": base64.b64encode(a.get_content()).decode()}
                  for a in m.iter_attachments()]}))
`;

/**
 * @param {string} path
 * @returns {{ subject: string, from: string, to: string[], cc: string[], replyTo: string[], text: string,
 *   attachments: { name: string, data: string }[] }}
 */
function parseEml(path) {
  return JSON.parse(execFileSync("/usr/bin/python3", ["-c", PARSE, path], { encoding: "utf8" }));
}

/**
 * The text of a PDF, page after page, by pdftotext.
 * @param {Buffer} bytes
 */
export function pdfText(bytes) {
  return execFileSync("pdftotext", ["-", "-"], { input: bytes, encoding: "utf8" });
}
