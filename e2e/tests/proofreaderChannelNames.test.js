// Channel names in the real program over stored 4-channel hearings whose words name the speakers:
// on opening, each channel still labelled "Channel n" takes the name of the speaker who dominates
// it, the mixer shows it, the stored channel configuration holds it and the naming gate does not
// ask. The words themselves are left as they were.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { makeAudio, makeProjectRoot, makeWords } from "../../bench/proofreader/hearing.mjs";
import { savePageShot } from "../lib/app.js";
import { QEB_INVOKE, startAppIn } from "../lib/fixtures.js";
import { openTranscript, row, storedWords, waitForWords } from "../lib/proofreader.js";

const SECONDS = 160;

/** The generated hearing's words with the speaker of each channel renamed (null keeps the
 *  placeholder SPEAKER_0n, which names nothing). */
const wordsNamed = (names) => makeWords(400, SECONDS).map((w) => (names[w.channel] ? { ...w, speaker: names[w.channel] } : w));

const storedLabels = (db, id) => JSON.parse(row(db, id).channel_config).map((e) => e.label);

const MIXER_TOGGLE = '//button[@aria-expanded and .//span[normalize-space()="Mixer"]]';
const GATE = '[role="dialog"][aria-labelledby="channel-gate-title"]';

const faderNames = (browser) =>
  browser.execute(() => [...document.querySelectorAll('[aria-label^="Volume for "]')].map((el) => el.getAttribute("aria-label").slice("Volume for ".length)));

describe("channel names from the words of a stored hearing", () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "qeb-e2e-chnames-"));
  let db;
  let app;
  before(async () => {
    const audio = makeAudio(path.join(root, "audio"), SECONDS);
    db = makeProjectRoot(root, { id: "t1", seconds: SECONDS, words: wordsNamed(["Judge", "Prosecutor", "Witness", "Clerk"]), audio, invokeBin: QEB_INVOKE });
    makeProjectRoot(root, { id: "t2", seconds: SECONDS, words: wordsNamed(["Judge", null, "Witness", null]), audio, invokeBin: QEB_INVOKE });
    app = await startAppIn(root);
  });
  after(async () => {
    await app?.close();
    fs.rmSync(root, { recursive: true, force: true });
  });

  for (const [id, expected, what] of [
    ["t1", ["Judge", "Prosecutor", "Witness", "Clerk"], "every channel named by its words"],
    ["t2", ["Judge", "Channel 2", "Witness", "Channel 4"], "two channels named by their words, two left numbered"],
  ]) {
    it(`${what}: the mixer and the stored configuration carry the names, and the naming gate does not ask`, async () => {
      const { browser } = app;
      const words = storedWords(db, id);
      assert.deepEqual(storedLabels(db, id), ["Channel 1", "Channel 2", "Channel 3", "Channel 4"]);
      await openTranscript(app, id);
      await waitForWords(app);
      await browser.waitUntil(async () => JSON.stringify(await faderNames(browser)) === JSON.stringify(expected), {
        timeout: 10_000,
        timeoutMsg: `the mixer did not show ${expected.join(", ")}`,
      });
      await browser.waitUntil(() => JSON.stringify(storedLabels(db, id)) === JSON.stringify(expected), {
        timeout: 10_000,
        timeoutMsg: `the stored channel configuration did not become ${expected.join(", ")}`,
      });
      assert.equal(await browser.$(GATE).isExisting(), false, "the naming gate asked");
      // The expanded mixer lists each channel under its name.
      await browser.$(MIXER_TOGGLE).click();
      const panel = await browser.$("[data-mixer-section]");
      await panel.waitForDisplayed({ timeout: 5000 });
      const panelText = await panel.getText();
      for (const name of expected) assert.ok(panelText.includes(name), `the mixer panel lacks ${name}`);
      await savePageShot(browser, `proofreader-channel-names-${id}`);
      await browser.$(MIXER_TOGGLE).click();
      // The words already carry those names: nothing of them changed.
      assert.deepEqual(storedWords(db, id), words);
      // Opened again from the list, the names stay and the gate still does not ask.
      await browser.url(await browser.execute(() => new URL("/transcripts", location.href).href));
      await browser.waitUntil(() => browser.execute(() => document.querySelector("[data-app-proofreader-control-bar]") === null), { timeout: 10_000 });
      await openTranscript(app, id);
      await waitForWords(app);
      assert.deepEqual(await faderNames(browser), expected);
      assert.equal(await browser.$(GATE).isExisting(), false);
    });
  }
});
