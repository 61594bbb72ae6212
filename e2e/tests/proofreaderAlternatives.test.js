// Alternative wordings in the real program over a stored 4-channel hearing: a selection is
// transcribed again through the fake AI service, the toast's "View below" scrolls to the new
// wording in the transcript, which is used there; a stored one is dismissed there. The stored
// list and words are checked in the database after each step.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { sql } from "../../bench/proofreader/hearing.mjs";
import { savePageShot } from "../lib/app.js";
import { openHearingWithFakeAi, row, shiftClickAt, storedWords } from "../lib/proofreader.js";

// Long enough that the transcript is taller than the window.
const SECONDS = 600;

const STORED = {
  kind: "alt-transcription",
  id: "alt_1700000000000_abcde",
  createdAt: "2026-03-05T09:30:00.000Z",
  source: "channel",
  range: { start: 500, end: 502 },
  channelIndex: 2,
  words: [
    { word: "objection", start: 500.1, end: 500.6, speaker: "Channel 3", channel: 2 },
    { word: "overruled", start: 500.7, end: 501.4, speaker: "Channel 3", channel: 2 },
  ],
};

const storedAlternatives = (db) => JSON.parse(row(db).selection_history_json ?? "[]");

/** Where an element lies relative to the window: "inside" when wholly visible. */
const placeOf = (browser, selector) =>
  browser.execute((sel) => {
    const el = document.querySelector(sel);
    if (!el) return "missing";
    const r = el.getBoundingClientRect();
    return r.top >= 0 && r.bottom <= window.innerHeight ? "inside" : "outside";
  }, selector);

describe("alternative wordings over a stored hearing", () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "qeb-e2e-alts-"));
  let db;
  let ai;
  let app;
  before(async () => {
    ({ db, ai, app } = await openHearingWithFakeAi(root, {
      seconds: SECONDS,
      wordCount: 1500,
      scope: "e2e-alts",
      prepare: (d) => sql(d, `UPDATE simple_transcripts SET selection_history_json = '${JSON.stringify([STORED])}' WHERE id = 't1'`),
    }));
  });
  after(async () => {
    await app?.close();
    await ai?.stop();
    fs.rmSync(root, { recursive: true, force: true });
  });

  it("a selection transcribed again shows in the transcript; View below scrolls to it, and it is used there", async () => {
    const { browser } = app;
    const before = storedWords(db);
    // Shift+click on the second word selects its time range.
    const word = await browser.execute(() => {
      const el = [...document.querySelectorAll('[data-proofreader-block-index="0"] .lex-segment-ce [data-lexical-text]')].filter((e) => e.textContent.trim() !== "")[1];
      const r = el.getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
    });
    await shiftClickAt(browser, word);
    const button = await browser.$("button=Re-transcribe selection");
    await button.waitForExist({ timeout: 5000 });
    await button.click();
    const toast = await browser.$('//*[@role="status" and .//*[normalize-space()="New transcription ready"]]');
    await toast.waitForExist({ timeout: 30_000, timeoutMsg: "no toast for the new transcription" });
    const [, fresh] = storedAlternatives(db);
    assert.equal(storedAlternatives(db).length, 2);
    assert.equal(fresh.source, "mix");
    const card = `[data-proofreader-alt-id="${fresh.id}"]`;
    // From the far end of the transcript (the stored wording's passage), "View below" brings the
    // new wording into view.
    await browser.execute((sel) => document.querySelector(sel).scrollIntoView({ block: "end" }), `[data-proofreader-alt-id="${STORED.id}"]`);
    await browser.waitUntil(async () => (await placeOf(browser, card)) === "outside", { timeout: 5000, timeoutMsg: "the new wording was already in view" });
    await (await toast.$("button=View below")).click();
    await browser.waitUntil(async () => (await placeOf(browser, card)) === "inside", { timeout: 5000, timeoutMsg: "View below did not bring the wording into view" });
    await savePageShot(browser, "proofreader-alternative");
    await (await (await browser.$(card)).$("button=Use this wording")).click();
    await browser.waitUntil(() => storedAlternatives(db).length === 1, { timeout: 10_000, timeoutMsg: "the used wording stayed in the stored list" });
    assert.equal(storedAlternatives(db)[0].id, STORED.id);
    const after = storedWords(db);
    // Every recognised word is stored, in time order among the others.
    assert.ok(fresh.words.length > 0);
    for (const w of fresh.words) assert.ok(after.some((x) => x.word === w.word && x.start === w.start), `${w.word} at ${w.start} not stored`);
    assert.ok(after.every((w, i) => i === 0 || after[i - 1].start <= w.start));
    // The word of the selection gave way to the new wording.
    assert.equal(after.filter((w) => w.start === before[1].start && w.word === before[1].word).length, 0);
    assert.equal(await browser.execute((sel) => document.querySelector(sel) === null, card), true);
  });

  it("a stored wording shows under its passage and is dismissed there", async () => {
    const { browser } = app;
    const card = `[data-proofreader-alt-id="${STORED.id}"]`;
    const shown = await browser.execute((sel) => {
      const el = document.querySelector(sel);
      el.scrollIntoView({ block: "center" });
      const block = el.closest("[data-block-key]");
      return { text: el.innerText, start: Number(block.dataset.rowStart), end: Number(block.dataset.rowEnd) };
    }, card);
    assert.match(shown.text, /objection overruled/);
    assert.match(shown.text, /from Channel 3/);
    assert.ok(shown.start < 502 && shown.end > 500, JSON.stringify(shown));
    const words = storedWords(db);
    await (await (await browser.$(card)).$("button=Dismiss")).click();
    await browser.waitUntil(() => storedAlternatives(db).length === 0, { timeout: 10_000, timeoutMsg: "the dismissed wording stayed in the stored list" });
    assert.equal(await browser.execute((sel) => document.querySelector(sel) === null, card), true);
    assert.deepEqual(storedWords(db), words);
  });
});
