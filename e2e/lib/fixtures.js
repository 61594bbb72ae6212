// Fixtures the end-to-end tests and the WebDriver benchmarks share: an empty project root the
// program finds from its working folder, rows put straight into its database, audio made by
// ffmpeg at run time (no audio files are kept in the repository) and a program started there.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { QEB_BIN, startApp } from "./app.js";

export const QEB_INVOKE = path.join(path.dirname(QEB_BIN), "qeb-invoke");

export const ff = (...args) => execFileSync("ffmpeg", ["-nostdin", "-hide_banner", "-loglevel", "error", "-y", ...args]);
export const sine = (f, d, rate = 44100) => ["-f", "lavfi", "-i", `sine=frequency=${f}:sample_rate=${rate}:duration=${d}`];
export const JOIN4 = "join=inputs=4:channel_layout=4.0:map=0.0-FL|1.0-FR|2.0-FC|3.0-BC";

/**
 * A 4-channel recorder file (ADTS AAC): tones base, base+110, base+220, base+330 Hz, each with
 * a slow tremolo so the lanes rise and fall like speech.
 */
export function makeFourChannelTrm(out, { seconds, baseHz = 220, rate = 44100, bitrate = "192k" }) {
  const tones = [0, 1, 2, 3].map((i) => sine(baseHz + 110 * i, seconds, rate)).flat();
  const shaped = [0, 1, 2, 3].map((i) => `[${i}]volume=3,tremolo=f=${(0.3 + 0.2 * i).toFixed(1)}:d=0.6[c${i}]`).join(";");
  ff(...tones, "-filter_complex", `${shaped};[c0][c1][c2][c3]${JOIN4}[out]`,
    "-map", "[out]", "-c:a", "aac", "-b:a", bitrate, "-f", "adts", out);
  return out;
}

/** A new temporary folder the program takes for a project root; its database is not made yet. */
export function makeProjectRootDir(prefix) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  fs.writeFileSync(path.join(root, "package.json"), "{}");
  fs.writeFileSync(path.join(root, "pnpm-workspace.yaml"), "packages: []\n");
  fs.mkdirSync(path.join(root, "prisma"));
  return root;
}

/** A new temporary project root with an empty database the program has created itself. */
export function makeEmptyProjectRoot(prefix) {
  const root = makeProjectRootDir(prefix);
  execFileSync(QEB_INVOKE, ["get_all_transcripts"], { cwd: root, env: { ...process.env, HOME: root } });
  return root;
}

/** A completed transcript row with only the columns a page needs to open it. */
export function insertTranscript(root, id, filename, duration) {
  execFileSync("sqlite3", [
    path.join(root, "prisma", "qeb.db"),
    `INSERT INTO simple_transcripts (id, filename, status, created_at, duration) VALUES ('${id}', '${filename}', 'COMPLETED', '2024-05-01T10:00:00+00:00', ${duration});`,
  ]);
}

/** Invokes a command and fails the test unless it succeeded; returns its value. */
export async function must(app, name, args) {
  const r = await app.invoke(name, args);
  assert.equal(r.ok, true, `${name} failed: ${JSON.stringify(r)}`);
  return r.value;
}

/** Starts the program with `root` as working folder and HOME, so it opens that project root. */
export async function startAppIn(root, o = {}) {
  const cwd = process.cwd();
  process.chdir(root);
  try {
    return await startApp({ home: root, ...o });
  } finally {
    process.chdir(cwd);
  }
}

/**
 * Starts the program with `root` as working folder only, so it opens that project root while
 * HOME stays the throwaway one startApp makes (or `o.home`).
 */
export async function startAppFrom(root, o = {}) {
  const cwd = process.cwd();
  process.chdir(root);
  try {
    return await startApp(o);
  } finally {
    process.chdir(cwd);
  }
}
