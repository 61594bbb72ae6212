// The proofreader in the real program over a generated hearing: it opens with its words and
// audio, review changes write exactly their own column, the Structure tab points at speaker
// changes; the built-in sample plays.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { placeCaret } from "../../bench/editor/transcriptFixture.mjs";
import { makeAudio, makeProjectRoot, makeWords } from "../../bench/proofreader/hearing.mjs";
import { savePageShot, startApp } from "../lib/app.js";
import { QEB_INVOKE, startAppIn } from "../lib/fixtures.js";
import { openTranscript, row, storedWords, waitForSaved, waitForWords } from "../lib/proofreader.js";

const SECONDS = 120;
const NO_SPLITS = "No suggested speaker splits for this transcript.";

async function openStructureTab(browser) {
  await browser.$("button*=Tools").waitForDisplayed({ timeout: 15_000 });
  await browser.$("button*=Tools").click();
  await browser.$('[aria-label="Proofreader tools"]').$("button=Structure").click();
}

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
    await app.browser.execute(() => document.querySelector('[data-app-proofreader-control-bar] button[aria-label="Play"]').click());
    // The page holds more than one media element (the mix and each channel's): any of them moving counts.
    await app.browser.waitUntil(() => app.browser.execute(() => [...document.querySelectorAll("audio")].some((a) => a.currentTime > 0.5)), {
      timeout: 15_000,
      timeoutMsg: "the audio did not play",
    }).catch(async (e) => {
      const seen = await app.browser.execute(() => [...document.querySelectorAll("audio")].map((a) => `${a.src.slice(-40)} t=${a.currentTime} paused=${a.paused} err=${a.error?.code ?? ""}`));
      const out = app.output().split("\n").filter((l) => /play|audio|pause|scratch|Multi/i.test(l)).slice(-40).join("\n");
      throw new Error(`${e.message}: ${JSON.stringify(seen)}\n${out}`);
    });
    await app.browser.execute(() => document.querySelector('button[aria-label="Pause"]')?.click());
    await savePageShot(app.browser, "proofreader-hearing");
  });

  it("typing in a word stores exactly that change", async () => {
    await waitForWords(app);
    const original = storedWords(db);
    await placeCaret(app.browser, 0, 2, original[2].word.length);
    await app.browser.keys(["q"]);
    await waitForSaved(app);
    const saved = storedWords(db);
    assert.equal(saved.length, original.length);
    const changed = saved.map((_, i) => i).filter((i) => JSON.stringify(saved[i]) !== JSON.stringify(original[i]));
    assert.deepEqual(changed, [2]);
    assert.equal(saved[2].word, `${original[2].word}q`);
    assert.equal(saved[2].tokenOrigin, "user");
    assert.equal(row(db).notes_json, '{"proofreaderSummary":"kept"}');
    await savePageShot(app.browser, "proofreader-edited");
  });

  it("opened again from the list after that save, it shows the saved words", async () => {
    const { browser } = app;
    const typed = storedWords(db)[2].word;
    // In the page's own router, as a reviewer goes back to the list and in again (a new load of
    // the page would start afresh).
    const go = (to) =>
      browser.execute((p) => {
        history.pushState(null, "", p);
        dispatchEvent(new PopStateEvent("popstate"));
      }, to);
    await go("/transcripts");
    await browser.waitUntil(() => browser.execute(() => document.querySelector("[data-app-proofreader-control-bar]") === null), {
      timeout: 10_000,
      timeoutMsg: "the proofreader did not close",
    });
    await go("/transcripts/t1");
    await waitForWords(app);
    const shown = await browser.execute(() => document.querySelector('[data-proofreader-block-index="0"]')?.textContent ?? "");
    assert.ok(shown.split(/\s+/).includes(typed), `the typed word ${typed} is not shown: ${shown.slice(0, 200)}`);
    await savePageShot(browser, "proofreader-opened-again");
  });

  it("Ctrl+K → Add checkpoint at current time writes only the checkpoints", async () => {
    const before = row(db);
    // A click outside the transcript takes the caret out of the editor, as a person would.
    await (await app.browser.$("[data-app-navbar]")).click({ x: 0, y: 0 });
    await app.browser.keys(["Control", "k"]);
    const input = await app.browser.$('input[placeholder^="Type a command…"]');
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

  it("the Tools panel's Structure tab offers the paragraph actions and the next speaker change", async () => {
    const { browser } = app;
    await openStructureTab(browser);
    const panel = browser.$('[aria-label="Proofreader tools"]');
    await panel.$("button=Split at playhead").waitForDisplayed({ timeout: 5000 });
    assert.equal(await panel.getText().then((t) => t.includes(NO_SPLITS)), false);
    // The speakers change every 20 s: 15 s on, the change at 0:20 is ahead of the playhead.
    await (await app.browser.$("[data-app-navbar]")).click({ x: 0, y: 0 });
    for (let i = 0; i < 3; i++) await browser.keys(["Shift", "ArrowRight"]);
    await panel.$("[data-suggested-split]").waitForDisplayed({ timeout: 5000, timeoutMsg: "no suggested split ahead of the playhead" });
    assert.match(await panel.$("[data-suggested-split]").getText(), /Suggested speaker split at/);
    await savePageShot(browser, "proofreader-structure-tab");
    await panel.$('button[aria-label="Close"]').click();
  });
});

describe("a hearing without words yet", () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "qeb-e2e-proof-empty-"));
  let app;
  before(async () => {
    const audio = makeAudio(path.join(root, "audio"), 30);
    makeProjectRoot(root, { seconds: 30, words: [], audio, invokeBin: QEB_INVOKE });
    app = await startAppIn(root);
    await openTranscript(app, "t1");
  });
  after(async () => {
    await app?.close();
    fs.rmSync(root, { recursive: true, force: true });
  });

  it("the Structure tab says there is no suggested speaker split", async () => {
    await openStructureTab(app.browser);
    const panel = app.browser.$('[aria-label="Proofreader tools"]');
    await panel.$(`p=${NO_SPLITS}`).waitForDisplayed({ timeout: 5000 });
    await savePageShot(app.browser, "proofreader-structure-empty");
  });
});

describe("the built-in sample", () => {
  let app;
  before(async () => {
    app = await startApp();
    await openTranscript(app, "__qeb_browser_sample__");
  });
  after(async () => app?.close());

  it("opens with four channel layers and Space plays it", async () => {
    await app.browser.waitUntil(() => app.browser.execute(() => document.querySelectorAll("[data-layer-toggle]").length === 4), {
      timeout: 15_000,
      timeoutMsg: "not four channel layers",
    });
    await app.browser.execute(() => document.activeElement?.blur?.());
    await app.browser.keys([" "]);
    await app.browser.waitUntil(() => app.browser.execute(() => (document.querySelector("audio")?.currentTime ?? 0) > 0.3), {
      timeout: 15_000,
      timeoutMsg: "Space did not play the sample",
    });
    await savePageShot(app.browser, "proofreader-sample");
  });
});

