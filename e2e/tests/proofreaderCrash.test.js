// Word edits and a killed program: what the page called saved is kept; a kill in the middle of
// a stream of saves leaves a complete earlier list, never a mix.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { placeCaret } from "../../bench/editor/transcriptFixture.mjs";
import { appPid, makeAudio, makeProjectRoot, makeWords } from "../../bench/proofreader/hearing.mjs";
import { savePageShot } from "../lib/app.js";
import { QEB_INVOKE, startAppIn } from "../lib/fixtures.js";
import { openTranscript, storedWords, waitForSaved, waitForWords } from "../lib/proofreader.js";

describe("proofreader and a killed program", () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "qeb-e2e-kill-"));
  let db;
  let original;
  before(() => {
    const audio = makeAudio(path.join(root, "audio"), 30);
    original = makeWords(120, 30);
    db = makeProjectRoot(root, { seconds: 30, words: original, audio, invokeBin: QEB_INVOKE });
  });
  after(() => fs.rmSync(root, { recursive: true, force: true }));

  async function kill(app) {
    const pid = appPid(app.fileServerPort);
    assert.ok(pid, "the program's process");
    process.kill(pid, "SIGKILL");
    await app.close();
  }

  it("keeps an edit the page reported as saved", async () => {
    const app = await startAppIn(root);
    try {
      await openTranscript(app, "t1");
      await waitForWords(app);
      await placeCaret(app.browser, 0, 1, original[1].word.length);
      await app.browser.keys(["Z"]);
      await waitForSaved(app);
    } finally {
      await kill(app);
    }
    assert.equal(storedWords(db)[1].word, `${original[1].word}Z`);
    const again = await startAppIn(root);
    try {
      await openTranscript(again, "t1");
      await again.browser.waitUntil(() => again.browser.execute((w) => document.body.innerText.includes(w), `${original[1].word}Z`), {
        timeout: 15_000,
        timeoutMsg: "the saved edit is not on the reopened page",
      });
    } finally {
      await again.close();
    }
  });

  it("leaves a complete word list when killed during a stream of saves", async () => {
    const app = await startAppIn(root);
    const before = storedWords(db);
    try {
      await openTranscript(app, "t1");
      await waitForWords(app);
      await placeCaret(app.browser, 0, 3, 1);
      for (let i = 0; i < 25; i++) await app.browser.keys(["x"]);
    } finally {
      await kill(app);
    }
    const after = storedWords(db);
    assert.equal(after.length, before.length);
    for (const w of after) assert.ok(typeof w.word === "string" && Number.isFinite(w.start) && Number.isFinite(w.end), JSON.stringify(w));
    const grown = after[3].word.length - before[3].word.length;
    assert.ok(grown >= 0 && grown <= 25, `word 3 grew by ${grown}`);
    assert.equal(JSON.stringify(after.slice(4)), JSON.stringify(before.slice(4)));
  });
});
