// @ts-check
// Installing Quiltern: every installed file passes its validator, and the
// Debian package installs with apt, starts, and removes leaving nothing behind.
// Needs a built tree (make build); the apt part needs root or sudo.

import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, readFileSync, readdirSync, statSync } from "node:fs";
import { join, resolve } from "node:path";
import { describe, test } from "node:test";
import { startApp, tempDir } from "../support/e2e/harness.mjs";

const ROOT = resolve(import.meta.dirname, "../..");
const BUILD = resolve(ROOT, process.env.QUILTERN_BUILD ?? "build");
const APP_ID = "dev.quiltern.Quiltern";
const ICON_SIZES = [16, 24, 32, 48, 64, 128, 256, 512];
const SAMPLE = join(ROOT, "samples/sample.pdf");

/** Runs a command; fails the test with its output when it fails. */
function run(/** @type {string} */ cmd, /** @type {string[]} */ args, env = {}) {
  const r = spawnSync(cmd, args, { encoding: "utf8", env: { ...process.env, ...env } });
  assert.equal(r.status, 0, `${cmd} ${args.join(" ")} failed:\n${r.stdout}\n${r.stderr}`);
  return r.stdout + r.stderr;
}

/** @returns {{width: number, height: number}} */
function pngSize(/** @type {string} */ path) {
  const bytes = readFileSync(path);
  assert.equal(bytes.subarray(1, 4).toString("latin1"), "PNG", `${path} is a PNG`);
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

/** Every file under a folder, as paths relative to it. */
function filesUnder(/** @type {string} */ dir, prefix = "") {
  /** @type {string[]} */
  const out = [];
  for (const entry of readdirSync(join(dir, prefix), { withFileTypes: true })) {
    const rel = join(prefix, entry.name);
    if (entry.isDirectory()) out.push(...filesUnder(dir, rel));
    else out.push(rel);
  }
  return out.sort();
}

/** Checks the installed tree under `root` (the prefix inside it is `prefix`). */
function checkInstalledTree(/** @type {string} */ root, /** @type {string} */ prefix) {
  const usr = join(root, prefix);
  const share = join(usr, "share");
  const desktop = join(share, "applications", `${APP_ID}.desktop`);
  run("desktop-file-validate", [desktop]);
  const entry = readFileSync(desktop, "utf8");
  assert.match(entry, /^MimeType=application\/pdf;$/m);
  assert.match(entry, /^Exec=quiltern %f$/m);
  assert.match(entry, /^Icon=dev\.quiltern\.Quiltern$/m);
  run("appstreamcli", ["validate", "--no-net", join(share, "metainfo", `${APP_ID}.metainfo.xml`)]);
  // man reads the compressed page; --warnings makes groff report what it can't format.
  const manOut = run("man", ["--warnings", "-l", join(share, "man/man1/quiltern.1.gz")], {
    MANWIDTH: "80",
    MAN_KEEP_FORMATTING: "",
  });
  assert.doesNotMatch(manOut, /warning/i);
  assert.match(manOut, /--version/);
  for (const size of ICON_SIZES) {
    const png = join(share, `icons/hicolor/${size}x${size}/apps/${APP_ID}.png`);
    assert.deepEqual(pngSize(png), { width: size, height: size }, png);
  }
  const svg = join(share, `icons/hicolor/scalable/apps/${APP_ID}.svg`);
  const svgAsPng = join(tempDir(), "icon.png");
  run("rsvg-convert", ["-w", "48", "-h", "48", svg, "-o", svgAsPng]);
  assert.deepEqual(pngSize(svgAsPng), { width: 48, height: 48 });
  const copyright = readFileSync(join(share, "doc/quiltern/copyright"), "utf8");
  assert.match(copyright, /^License: AGPL-3\.0-or-later$/m);
  assert.match(copyright, /GNU AFFERO GENERAL PUBLIC LICENSE/);
  const bin = join(usr, "bin/quiltern");
  assert.ok(statSync(bin).mode & 0o111, "the program is executable");
  assert.match(run(bin, ["--version"]), /^Quiltern \d+\.\d+\.\d+\n$/);
}

describe("make install", () => {
  test("installs into DESTDIR under the prefix, each file valid", () => {
    const dest = tempDir("quiltern-install-");
    run("make", [
      "--no-print-directory",
      "-C",
      ROOT,
      "install",
      `BUILD=${BUILD}`,
      `DESTDIR=${dest}`,
      "PREFIX=/opt/q",
    ]);
    checkInstalledTree(dest, "/opt/q");
    // The share service's unit starts the service where it was installed.
    const unit = readFileSync(join(dest, "opt/q/lib/systemd/system/quiltern-share.service"), "utf8");
    assert.match(unit, /^ExecStart=\/opt\/q\/bin\/quiltern-share /m);
    assert.match(unit, /^WantedBy=multi-user\.target$/m);
    // Nothing lands outside the prefix.
    assert.deepEqual(readdirSync(dest), ["opt"]);
    assert.deepEqual(
      filesUnder(join(dest, "opt/q")).filter((f) => !f.startsWith("share/icons/")),
      [
        "bin/quiltern",
        "bin/quiltern-share",
        "lib/systemd/system/quiltern-share.service",
        `share/applications/${APP_ID}.desktop`,
        "share/doc/quiltern/changelog.Debian.gz",
        "share/doc/quiltern/copyright",
        "share/lintian/overrides/quiltern",
        "share/man/man1/quiltern.1.gz",
        `share/metainfo/${APP_ID}.metainfo.xml`,
      ],
    );
  });
});

/** Runs as root, or through sudo when it asks for no password; null when neither can. */
function asRoot() {
  if (process.getuid?.() === 0) return [];
  const probe = spawnSync("sudo", ["-n", "true"]);
  return probe.status === 0 ? ["sudo", "-n"] : null;
}

const root = asRoot();

describe("make package", { skip: root ? false : "installing a package needs root or sudo" }, () => {
  /** @param {string[]} args */
  const privileged = (...args) => {
    const [cmd, ...rest] = [...(root ?? []), ...args];
    return run(cmd, rest, { DEBIAN_FRONTEND: "noninteractive" });
  };
  const purge = () => {
    const [cmd, ...rest] = [
      ...(root ?? []),
      "apt-get",
      "purge",
      "-y",
      "-q",
      "-o",
      "DPkg::Lock::Timeout=600",
      "quiltern",
    ];
    spawnSync(cmd, rest, { env: { ...process.env, DEBIAN_FRONTEND: "noninteractive" } });
  };

  test("a package lintian accepts installs with apt, starts, and removes cleanly", async (t) => {
    run("make", ["--no-print-directory", "-C", ROOT, "package", `BUILD=${BUILD}`]);
    const debs = readdirSync(BUILD).filter((f) => /^quiltern_.*\.deb$/.test(f));
    assert.equal(debs.length, 1, `one package in ${BUILD}: ${debs}`);
    const deb = join(BUILD, debs[0]);

    // Its dependencies are the shared libraries it links, found by dpkg-shlibdeps.
    const depends = execFileSync("dpkg-deb", ["-f", deb, "Depends"], { encoding: "utf8" });
    for (const lib of ["libgtk-3-0", "libwebkit2gtk-4.1-0", "libsecret-1-0", "libc6"]) {
      assert.match(depends, new RegExp(`\\b${lib}\\b`), `depends on ${lib}`);
    }
    run("lintian", ["--fail-on", "error,warning", deb]);

    const listed = execFileSync("dpkg-deb", ["--fsys-tarfile", deb], { maxBuffer: 1 << 28 });
    const files = execFileSync("tar", ["-t"], { input: listed, encoding: "utf8", maxBuffer: 1 << 24 })
      .split("\n")
      .filter((f) => f && !f.endsWith("/"))
      .map((f) => f.replace(/^\./, ""));
    assert.ok(files.includes("/usr/bin/quiltern"));

    // A copy left by an earlier, interrupted run would hide what this one installs.
    purge();
    privileged(
      "apt-get",
      "install",
      "-y",
      "-q",
      "-o",
      "DPkg::Lock::Timeout=600",
      "--no-install-recommends",
      deb,
    );
    t.after(purge);

    checkInstalledTree("/", "/usr");
    // The installed program starts and opens the sample.
    const app = await startApp({ program: "/usr/bin/quiltern", file: SAMPLE });
    try {
      await app.waitForEngine();
      // The engine is ready before the sample is shown: the title follows the document.
      await app.waitForTitle("sample.pdf – Quiltern");
    } finally {
      await app.stop();
    }

    purge();
    assert.equal(spawnSync("dpkg", ["-s", "quiltern"]).status === 0, false, "the package is gone");
    const left = files.filter((f) => existsSync(f));
    assert.deepEqual(left, [], "no installed file is left behind");
  });
});
