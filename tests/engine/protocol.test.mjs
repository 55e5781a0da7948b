// @ts-check
// The message protocol between the user interface and the engine's worker:
// the real client, the real worker loop and MuPDF.js on a worker thread.
import { test } from "node:test";
import assert from "node:assert/strict";
import { once } from "node:events";
import { startNodeEngine, ENGINE_SCRIPT } from "../support/engine/engine.mjs";
import { dispatch, loadEngine, serve } from "../../ui/engine/worker.js";
import { REQUESTS, transfer } from "../../ui/protocol.js";
import { pdfBytes } from "../support/pdf/index.mjs";
import { unlocked } from "../support/engine/replies.mjs";

const PDF = pdfBytes([{ box: [0, 0, 200, 300] }]);

test("the engine's table answers exactly the requests the contract names", async () => {
  const table = await loadEngine();
  assert.deepEqual(Object.keys(table).sort(), [...REQUESTS].sort());
  for (const name of REQUESTS) assert.equal(typeof table[name], "function", name);
});

test("calls made before the ready message wait for it and keep their order", async (t) => {
  const engine = startNodeEngine();
  t.after(engine.stop);
  let readyAtFirstPost = null;
  let isReady = false;
  engine.ready.then(() => {
    isReady = true;
  });
  const post = engine.worker.postMessage;
  engine.worker.postMessage = (message, list) => {
    readyAtFirstPost ??= isReady;
    post(message, list);
  };

  const calls = [
    engine.call("open", { data: PDF }),
    engine.call("undo"),
    // Unknown on purpose: the engine must refuse it by name and go on.
    engine.call(/** @type {any} */ ("noSuchRequest"), { x: 1 }),
    engine.call("redo", {}),
  ];
  assert.equal(engine.worker.sent.length, 0, "nothing is posted before the engine is ready");
  const [opened, undone, unknown, redone] = await Promise.allSettled(calls);

  assert.equal(readyAtFirstPost, true);
  assert.deepEqual(
    engine.worker.sent.map((m) => [m.id, m.cmd]),
    [
      [1, "open"],
      [2, "undo"],
      [3, "noSuchRequest"],
      [4, "redo"],
    ],
  );
  assert.deepEqual(opened, {
    status: "fulfilled",
    value: { pages: [{ w: 200, h: 300 }], meta: { info: {}, xmp: false } },
  });
  assert.deepEqual(undone, { status: "fulfilled", value: undefined });
  assert.equal(unknown.status, "rejected");
  assert.ok(unknown.status === "rejected" && unknown.reason instanceof Error);
  assert.match(unknown.reason.message, /noSuchRequest/);
  assert.deepEqual(
    redone,
    { status: "fulfilled", value: undefined },
    "the request after an unknown one is handled",
  );
});

test("a failure comes back as the call's error, and the engine goes on", async (t) => {
  const engine = startNodeEngine();
  t.after(engine.stop);
  await assert.rejects(
    engine.call("open", { data: new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]) }),
    { message: "Not a PDF" },
  );
  await assert.rejects(engine.call("undo"), { message: "No document is open" });
  // Without its bytes on purpose: the engine must say what is missing.
  await assert.rejects(engine.call("open", /** @type {any} */ ({})), {
    message: "open needs the file's bytes",
  });
  assert.equal(unlocked(await engine.call("open", { data: PDF })).pages.length, 1);
});

test("a request without args counts as one with an empty record; stray replies are ignored", async (t) => {
  const engine = startNodeEngine();
  t.after(engine.stop);
  await engine.call("open", { data: PDF });
  // Posted past the client, so the reply carries an id the client never used.
  const reply = new Promise((resolve) => {
    engine.worker.thread.on("message", (m) => {
      if (m.id === 500) resolve(m);
    });
  });
  engine.worker.thread.postMessage({ id: 500, cmd: "undo" });
  assert.deepEqual(await reply, { id: 500, ok: true });
  assert.equal(await engine.call("redo"), undefined);
  assert.deepEqual(
    engine.worker.sent.map((m) => m.id),
    [1, 2],
  );
});

test("call moves the buffers it is given", async (t) => {
  const engine = startNodeEngine();
  t.after(engine.stop);
  const data = PDF.slice();
  const done = engine.call("open", { data }, [data.buffer]);
  await engine.ready;
  await done;
  assert.equal(data.byteLength, 0, "the caller's buffer was moved to the worker");
});

test("a loading failure fails ready and every call with its reason", async (t) => {
  const cases = [
    { failLoad: new Error("wasm missing"), text: "PDF engine failed to load: wasm missing" },
    { failLoad: {}, text: "PDF engine failed to load: unknown error" },
  ];
  for (const c of cases) {
    const engine = startNodeEngine(ENGINE_SCRIPT, { workerData: { failLoad: c.failLoad } });
    t.after(engine.stop);
    await assert.rejects(engine.ready, { message: c.text });
    await assert.rejects(engine.call("open", { data: PDF }), { message: c.text });
    assert.equal(engine.worker.sent.length, 0, "no request is sent to an engine that failed to load");
  }
});

test("a worker that dies before it is ready fails ready; after ready, errors don't matter", async (t) => {
  const dies = startNodeEngine("throw new Error('cannot start');", { eval: true });
  t.after(dies.stop);
  await assert.rejects(dies.ready, { message: "PDF engine failed to load: cannot start" });

  const late = startNodeEngine(
    `const { parentPort } = require("node:worker_threads");
     parentPort.postMessage({ ready: true });
     parentPort.postMessage({ ready: true });
     parentPort.on("message", () => { throw new Error("late failure"); });`,
    { eval: true },
  );
  t.after(late.stop);
  await late.ready;
  late.call("open", { data: PDF }).catch(() => {});
  await once(late.worker.thread, "error");
  await late.ready;
});

test("a reply marked fatal stops the engine: every call waiting and every later one fails, the worker ends, the stop is heard once", async (t) => {
  /** @type {string[]} */
  const stops = [];
  const engine = startNodeEngine(
    `const { parentPort } = require("node:worker_threads");
     parentPort.postMessage({ ready: true });
     parentPort.on("message", (r) => {
       if (r.cmd === "save") parentPort.postMessage({ id: r.id, ok: false, error: "memory access out of bounds", fatal: true });
       else parentPort.postMessage({ id: r.id, ok: r.cmd !== "redo", value: 1, error: "no redo" });
     });`,
    { eval: true },
    { onStopped: (reason) => stops.push(reason) },
  );
  t.after(engine.stop);
  const exited = once(engine.worker.thread, "exit");
  assert.equal(await engine.call("undo"), 1);
  await assert.rejects(
    engine.call("redo"),
    { message: "no redo", name: "Error" },
    "a plain failure is not fatal",
  );
  const stopped = {
    name: "EngineStopped",
    message: "the document engine stopped: memory access out of bounds",
  };
  const saving = engine.call("save", { order: [0] });
  const waiting = engine.call("undo"); // sent before the fatal reply came back
  await assert.rejects(saving, stopped);
  await assert.rejects(waiting, stopped);
  await assert.rejects(engine.call("redo"), stopped);
  assert.deepEqual(stops, ["memory access out of bounds"]);
  await exited;
  assert.deepEqual(
    engine.worker.sent.map((m) => m.cmd),
    ["undo", "redo", "save", "undo"],
    "nothing is sent after the stop",
  );
});

test("a missing worker fails ready", async () => {
  const { startEngine } = await import("../../ui/window/document/engineclient.js");
  const engine = startEngine(() => {
    throw new Error("Workers are not allowed here");
  });
  await assert.rejects(engine.ready, { message: "PDF engine failed to load: Workers are not allowed here" });
});

test("the loop replies in order, moves Transfer buffers and posts ready once", async () => {
  /** @type {{ message: any, transfer: any }[]} */
  const posted = [];
  /** @type {() => void} */
  let allPosted;
  const done = new Promise((resolve) => {
    allPosted = () => resolve(undefined);
  });
  /** @type {import("../../ui/engine/worker.js").WorkerScope} */
  const scope = {
    postMessage: (message, list) => {
      posted.push({ message, transfer: list });
      if (posted.length === 7) allPosted();
    },
    onmessage: null,
  };
  const pixels = new Uint8Array(8);
  const table = {
    pixels: () => transfer({ w: 1, h: 2, data: pixels }, [pixels.buffer]),
    echo: (/** @type {unknown} */ args) => args,
    nothing: () => {},
    fails: () => {
      throw new Error("it failed");
    },
    failsBare: () => {
      throw "bare text";
    },
  };
  serve(scope, async () => table);
  for (const [id, cmd, args] of [
    [1, "pixels"],
    [2, "echo", { a: 1 }],
    [3, "echo"],
    [4, "nothing"],
    [5, "fails"],
    [6, "failsBare"],
  ]) {
    scope.onmessage?.({ data: { id, cmd, args } });
  }
  await done;
  assert.deepEqual(
    posted.map((p) => p.message),
    [
      { ready: true },
      { id: 1, ok: true, value: { w: 1, h: 2, data: pixels } },
      { id: 2, ok: true, value: { a: 1 } },
      { id: 3, ok: true, value: {} },
      { id: 4, ok: true },
      { id: 5, ok: false, error: "it failed" },
      { id: 6, ok: false, error: "bare text" },
    ],
  );
  assert.deepEqual(posted[1].transfer, [pixels.buffer]);
  assert.deepEqual(dispatch(table, { id: 9, cmd: "toString" }).reply, {
    id: 9,
    ok: false,
    error: "Unknown engine request: toString",
  });
});

test("a result that cannot be posted becomes a failure reply instead of no reply", async () => {
  /** @type {any[]} */
  const posted = [];
  /** @type {(value: any) => void} */
  let replied;
  const reply = new Promise((resolve) => {
    replied = resolve;
  });
  /** @type {import("../../ui/engine/worker.js").WorkerScope} */
  const scope = {
    // Copies like a real postMessage does, failing on what cannot be copied.
    postMessage: (message) => {
      posted.push(structuredClone(message));
      if ("id" in message) replied(undefined);
    },
    onmessage: null,
  };
  serve(scope, async () => ({ handle: () => ({ callback() {} }) }));
  scope.onmessage?.({ data: { id: 1, cmd: "handle" } });
  await reply;
  assert.equal(posted.length, 2);
  assert.deepEqual(posted[0], { ready: true });
  assert.equal(posted[1].id, 1);
  assert.equal(posted[1].ok, false);
  assert.match(posted[1].error, /clone/);
});

/**
 * A scope for `serve` that records what is posted and whether it closed, and
 * lets a test wait for the nth posted message.
 */
function recordingScope() {
  /** @type {any[]} */
  const posted = [];
  /** @type {{ n: number, resolve: () => void }[]} */
  const waiting = [];
  /** @type {() => void} */
  let markClosed = () => {};
  const closed = new Promise((resolve) => {
    markClosed = () => resolve(undefined);
  });
  /** @type {import("../../ui/engine/worker.js").WorkerScope} */
  const scope = {
    postMessage: (message) => {
      posted.push(structuredClone(message));
      for (const w of waiting) if (posted.length >= w.n) w.resolve();
    },
    onmessage: null,
    close: () => markClosed(),
  };
  /** @param {number} n */
  const posts = (n) =>
    new Promise((resolve) => {
      if (posted.length >= n) resolve(undefined);
      else waiting.push({ n, resolve: () => resolve(undefined) });
    });
  /** @param {unknown} data */
  const send = (data) => scope.onmessage?.({ data });
  return { scope, posted, posts, send, closed };
}

test("a malformed message gets a failure reply and the loop goes on", async () => {
  const { scope, posted, posts, send } = recordingScope();
  serve(scope, async () => ({ echo: (/** @type {unknown} */ args) => args }));
  const bad = [
    null,
    undefined,
    7,
    "open",
    [1, 2],
    { cmd: "echo" },
    { id: 3 },
    { id: 4, cmd: "echo", args: 5 },
  ];
  for (const data of bad) send(data);
  send({ id: 9, cmd: "echo", args: { a: 1 } });
  await posts(bad.length + 2);
  const replies = posted.slice(1);
  assert.equal(replies.length, bad.length + 1);
  for (const reply of replies.slice(0, -1)) {
    assert.equal(reply.ok, false);
    assert.match(reply.error, /^Malformed engine request/);
  }
  assert.deepEqual(
    replies.slice(0, -1).map((r) => r.id),
    [null, null, null, null, null, null, 3, 4],
    "a message with an id is answered under it",
  );
  assert.deepEqual(replies.at(-1), { id: 9, ok: true, value: { a: 1 } });
});

test("a malformed message on the real engine is refused and later calls are answered", async (t) => {
  const engine = startNodeEngine();
  t.after(engine.stop);
  await engine.ready;
  for (const data of [null, undefined, 42, { cmd: "open" }]) engine.worker.thread.postMessage(data);
  assert.equal(unlocked(await engine.call("open", { data: PDF })).pages.length, 1);
});

test("a WebAssembly trap is answered fatal, later requests are refused without MuPDF, the worker closes", async () => {
  const { scope, posted, posts, send, closed } = recordingScope();
  let calls = 0;
  serve(scope, async () => ({
    edit: () => {
      calls++;
      throw new WebAssembly.RuntimeError("memory access out of bounds");
    },
    render: () => {
      calls++;
      return 1;
    },
    fails: () => {
      calls++;
      throw new Error("ordinary failure");
    },
  }));
  send({ id: 1, cmd: "fails" });
  send({ id: 2, cmd: "edit" });
  send({ id: 3, cmd: "render" });
  send({ id: 4, cmd: "fails" });
  await posts(5);
  assert.deepEqual(posted.slice(1), [
    { id: 1, ok: false, error: "ordinary failure" },
    { id: 2, ok: false, error: "memory access out of bounds", fatal: true },
    {
      id: 3,
      ok: false,
      error: "Quiltern's document engine stopped: memory access out of bounds",
      fatal: true,
    },
    {
      id: 4,
      ok: false,
      error: "Quiltern's document engine stopped: memory access out of bounds",
      fatal: true,
    },
  ]);
  assert.equal(calls, 2, "no handler runs after the trap");
  await closed;
});

test("the real engine after a trap refuses every request as fatal and ends its thread", async (t) => {
  const engine = startNodeEngine(ENGINE_SCRIPT, { workerData: { trapOn: "rotate" } });
  t.after(engine.stop);
  const exited = once(engine.worker.thread, "exit");
  const replies = /** @type {any[]} */ ([]);
  engine.worker.thread.on("message", (m) => {
    if ("id" in m) replies.push(m);
  });
  unlocked(await engine.call("open", { data: PDF }));
  const calls = [engine.call("rotate", { pages: [0], by: 90 }), engine.call("sizes", { pages: [0] })];
  const [trapped, after] = await Promise.allSettled(calls);
  assert.ok(trapped.status === "rejected" && after.status === "rejected");
  // The client stops at the first fatal reply: that call and every one
  // waiting fail as the engine stopped, and the worker is ended.
  assert.equal(trapped.reason.message, "the document engine stopped: memory access out of bounds");
  assert.equal(after.reason.message, "the document engine stopped: memory access out of bounds");
  await assert.rejects(engine.call("sizes", { pages: [0] }), {
    message: "the document engine stopped: memory access out of bounds",
  });
  assert.deepEqual(
    replies.slice(0, 2).map((r) => [r.id, r.ok, r.fatal]),
    [
      [1, true, undefined],
      [2, false, true],
    ],
  );
  // Whatever else the engine answered before it ended was fatal too.
  for (const r of replies.slice(2)) assert.deepEqual([r.ok, r.fatal], [false, true]);
  await exited;
});
