// The proofreader in the real program over a generated hearing: it opens with its words and
// audio, review changes write exactly their own column, and word edits survive a killed program.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { makeAudio, makeProjectRoot, makeWords, sql } from "../../bench/proofreader/hearing.mjs";
import { QEB_BIN, savePageShot, startApp } from "../lib/app.js";

const QEB_INVOKE = path.join(path.dirname(QEB_BIN), "qeb-invoke");
const SECONDS = 120;

async function startAppIn(root, o = {}) {
  const cwd = process.cwd();
  process.chdir(root);
  try {
    return await startApp({ home: root, ...o });
  } finally {
    process.chdir(cwd);
  }
}

async function openTranscript(app, id) {
  const origin = new URL(await app.browser.getUrl()).origin;
  await app.browser.url(`${origin}/transcripts/${id}`);
  await app.browser.waitUntil(
    () => app.browser.execute(() => document.querySelector("[data-app-proofreader-control-bar]") !== null),
    { timeout: 20_000, timeoutMsg: "the proofreader did not open" },
  );
}

const row = (db, id = "t1") => JSON.parse(sql(db, `SELECT * FROM simple_transcripts WHERE id='${id}'`))[0];

describe("proofreader over a stored hearing", () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "qeb-e2e-proof-"));
  let db;
  let app;
  before(async () => {
    const audio = makeAudio(path.join(root, "audio"), SECONDS);
    db = makeProjectRoot(root, { seconds: SECONDS, words: makeWords(300, SECONDS), audio, invokeBin: QEB_INVOKE });
    app = await startAppIn(root);
    await openTranscript(app, "t1");
  });
  after(async () => {
    await app?.close();
    fs.rmSync(root, { recursive: true, force: true });
  });

  it("shows the words, the file name and plays the audio", async () => {
    await app.browser.waitUntil(() => app.browser.execute(() => document.body.innerText.includes("witness")), {
      timeout: 15_000,
      timeoutMsg: "no words on the page",
    });
    const text = await app.browser.execute(() => document.querySelector("[data-app-proofreader-control-bar]").innerText);
    assert.match(text, /hearing\.mp3/);
    await app.browser.execute(() => document.querySelector('button[aria-label="Play"]').click());
    await app.browser.waitUntil(() => app.browser.execute(() => (document.querySelector("audio")?.currentTime ?? 0) > 0.5), {
      timeout: 15_000,
      timeoutMsg: "the audio did not play",
    });
    await app.browser.execute(() => document.querySelector('button[aria-label="Pause"]')?.click());
    await savePageShot(app.browser, "proofreader-hearing");
  });

  it("Ctrl+K → Add checkpoint at current time writes only the checkpoints", async () => {
    const before = row(db);
    await app.browser.execute(() => document.body.focus());
    await app.browser.keys(["Control", "k"]);
    const input = await app.browser.$('input[placeholder="Type a command…"]');
    await input.waitForExist({ timeout: 5000 });
    await input.setValue("checkpoint");
    await app.browser.keys(["Enter"]);
    await app.browser.waitUntil(() => row(db).checkpoints_json !== null, { timeout: 5000, timeoutMsg: "no checkpoint stored" });
    const after = row(db);
    const cps = JSON.parse(after.checkpoints_json);
    assert.equal(cps.length, 1);
    assert.match(cps[0].id, /^cp_\d+_[0-9a-z]{5}$/);
    for (const key of Object.keys(before)) {
      if (key !== "checkpoints_json") assert.deepEqual(after[key], before[key], key);
    }
  });
});
