// @ts-check
// make bench, part "share": /send with a 1 MB PDF against the local share
// service (mail to its outbox) at 1, 8 and 32 concurrent clients: requests per
// second, 99th-percentile latency, and the service's peak memory.

import { readFileSync } from "node:fs";
import { randomBytes } from "node:crypto";
import { startShareService } from "../tests/support/e2e/share-service.mjs";
import { waitFor } from "../tests/support/e2e/wait.mjs";

const LEVELS = [1, 8, 32];
const PER_LEVEL = 96;

const service = await startShareService(0, ["--sends-per-token", "100000"]);
try {
  /** @param {string} path @param {object} body */
  const call = (path, body) =>
    fetch(service.base + path, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    }).then((r) => r.json());
  await call("/verify/start", { email: "bench@example.org", name: "Bench" });
  const mail = await waitFor(() => service.mails()[0], { message: "the code mail" });
  const code = mail.subject.split(" ").pop();
  const { token } = await call("/verify/finish", { email: "bench@example.org", code });
  const pdf = new Blob([Buffer.concat([Buffer.from("%PDF-1.4\n"), randomBytes(1024 * 1024)])], {
    type: "application/pdf",
  });

  const send = async () => {
    const form = new FormData();
    for (const [k, v] of Object.entries({
      token,
      name: "Bench",
      to: "r@example.org",
      subject: "b",
      message: "",
    }))
      form.append(k, v);
    form.append("pdf", pdf, "bench.pdf");
    const t0 = performance.now();
    const r = await fetch(service.base + "/send", { method: "POST", body: form });
    if (!r.ok) throw new Error(`send answered ${r.status}: ${await r.text()}`);
    return performance.now() - t0;
  };

  console.log("\n## share: /send with a 1 MB PDF (local service, outbox)\n");
  console.log("| clients | requests/s | p99 latency (ms) | failed |");
  console.log("|---:|---:|---:|---:|");
  for (const clients of LEVELS) {
    /** @type {number[]} */
    const times = [];
    /** @type {string[]} */
    const failures = [];
    let left = PER_LEVEL;
    const t0 = performance.now();
    await Promise.all(
      Array.from({ length: clients }, async () => {
        while (left-- > 0) {
          // A refused or broken request is counted and shown, not fatal to the run.
          await send().then(
            (ms) => times.push(ms),
            (e) => failures.push(String(e.cause?.code ?? e.message)),
          );
        }
      }),
    );
    const seconds = (performance.now() - t0) / 1000;
    times.sort((a, b) => a - b);
    const p99 = times[Math.min(times.length - 1, Math.ceil(times.length * 0.99) - 1)];
    const failed = failures.length ? `${failures.length} (${[...new Set(failures)].join(", ")})` : "0";
    console.log(
      `| ${clients} | ${(times.length / seconds).toFixed(1)} | ${p99?.toFixed(0) ?? "–"} | ${failed} |`,
    );
  }
  const hwm = /VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${service.pid}/status`, "utf8"))?.[1];
  console.log(`\nPeak memory of the service: ${(Number(hwm) / 1024).toFixed(0)} MB`);
} finally {
  service.stop();
}
