// A long 4-channel recorder file (25 minutes: long enough to be played from 30 s chunks cut on
// demand) on the audio player and in the proofreader: playing across a chunk boundary never shows
// the position go back, a seek far into the recording plays on from there, and both pages show
// the whole recording's length rather than a chunk's. A short recorder file (40 s) in the
// proofreader plays from one indexed copy of its stream: each jump lands where it was asked.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { makeProjectRoot, makeWords } from "../../bench/proofreader/hearing.mjs";
import { savePageShot } from "../lib/app.js";
import { QEB_INVOKE, insertTranscript, makeFourChannelTrm, must, startAppIn } from "../lib/fixtures.js";

const MINUTES = 25;
const LENGTH = MINUTES * 60;
const SHORT = 40;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Clicks a seek bar at the pixel nearest a time and returns the time that pixel stands for (the
 *  bar's own length when it tells it: the recording runs a little over its nominal minutes). */
async function clickBar(browser, selector, time, nominal) {
  const at = await browser.execute(
    (sel, t, fallback) => {
      const bar = document.querySelector(sel);
      const len = Number(bar.getAttribute("aria-valuemax")) || fallback;
      const r = bar.getBoundingClientRect();
      const x = Math.round(r.left + (r.width * t) / len);
      return { x, y: Math.round(r.top + Math.min(2, r.height / 2)), time: ((x - r.left) / r.width) * len };
    },
    selector,
    time,
    nominal,
  );
  // A real press and release: the proofreader's overview seeks on pointer up (a drag moves its window).
  await browser.action("pointer").move({ x: at.x, y: at.y, origin: "viewport" }).down().up().perform();
  return at.time;
}

/** Waits until the shown position runs from the seek target on; how long that took. */
async function playsFrom(browser, read, target) {
  const t0 = Date.now();
  await browser.waitUntil(async () => {
    const t = await browser.execute(read);
    return t > target + 0.05 && t < target + 3;
  }, { timeout: 10_000, interval: 30, timeoutMsg: `the position did not run on from ${target} s` });
  return Date.now() - t0;
}

/** The shown position, read every 40 ms for `ms`. */
async function watch(browser, read, ms) {
  const seen = [];
  const end = Date.now() + ms;
  while (Date.now() < end) {
    seen.push(await browser.execute(read));
    await sleep(40);
  }
  let back = 0;
  for (let i = 1; i < seen.length; i++) back = Math.max(back, seen[i - 1] - seen[i]);
  return { first: seen[0], last: seen.at(-1), back };
}

const OVERVIEW = '[data-testid="control-bar-overview"]';

/** The control bar's shown position ("hh:mm:ss.mmm / hh:mm:ss.mmm"), in the page. */
function proofreaderTime() {
  const [h, m, s] = document.querySelector('[data-testid="control-bar-position"]').textContent.split("/")[0].trim().split(":").map(Number);
  return h * 3600 + m * 60 + s;
}

/** Opens a transcript in the proofreader and waits for the recording's length (`shown`) on its
 *  control bar; returns that length. */
async function openProofreader(browser, id, shown) {
  await browser.url(await browser.execute((q) => new URL(q, location.href).href, `/transcripts/${id}`));
  const position = await browser.$('[data-testid="control-bar-position"]');
  await position.waitForExist({ timeout: 30_000 });
  await browser.waitUntil(async () => shown.test(await position.getText()), {
    timeout: 15_000,
    timeoutMsg: "the control bar does not show the recording's length",
  });
  assert.ok(await browser.execute((s) => !!document.querySelector(s), OVERVIEW), "the control bar has no seek strip");
  return browser.execute(() => {
    const [h, m, s] = document.querySelector('[data-testid="control-bar-position"]').textContent.split("/")[1].trim().split(":").map(Number);
    return h * 3600 + m * 60 + s;
  });
}

describe("a long recording plays from chunks on both pages", () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "qeb-e2e-long-"));
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "qeb-e2e-long-root-"));
  let app;

  before(async () => {
    // One minute of four tones, repeated: ADTS frames join end to end.
    const part = makeFourChannelTrm(path.join(dir, "part.trm"), { seconds: 60, baseHz: 200, rate: 16000, bitrate: "64k" });
    const rec = path.join(dir, "LONG.TRM");
    fs.writeFileSync(rec, Buffer.concat(Array(MINUTES).fill(fs.readFileSync(part))));
    makeProjectRoot(root, {
      id: "t-proof",
      filename: "LONG.TRM",
      seconds: LENGTH,
      words: makeWords(200, LENGTH),
      audio: { mix: rec, channelPaths: [] },
      invokeBin: QEB_INVOKE,
    });
    const short = makeFourChannelTrm(path.join(dir, "SHORT.TRM"), { seconds: SHORT });
    makeProjectRoot(root, { id: "t-short", filename: "SHORT.TRM", seconds: SHORT, words: makeWords(40, SHORT), audio: { mix: short, channelPaths: [] }, invokeBin: QEB_INVOKE });
    insertTranscript(root, "t-listen", "LONG.TRM", LENGTH);
    app = await startAppIn(root);
    await must(app, "update_transcript_file_url", { id: "t-listen", fileUrl: rec });
    for (const [id, file] of [["t-proof", rec], ["t-short", short]]) {
      await must(app, "update_transcript_channel_config", {
        id,
        channelConfig: JSON.stringify(["Judge", "Counsel", "Witness", "Clerk"].map((label, index) => ({ index, label, path: file, enabled: true, volume: 1 }))),
      });
    }
  });

  after(async () => {
    await app?.close();
    fs.rmSync(dir, { recursive: true, force: true });
    fs.rmSync(root, { recursive: true, force: true });
  });

  it("on the audio player", async () => {
    const { browser } = app;
    await browser.url(await browser.execute(() => new URL("/audio-player/t-listen", location.href).href));
    await browser.waitUntil(() => browser.execute(() => document.querySelectorAll("[data-trm-channel]").length === 4), {
      timeout: 30_000,
      timeoutMsg: "the recording's channels did not show",
    });
    const time = () => Number(document.querySelector("[data-trm-time]").dataset.time);
    const bar = '[data-trm-player] [role="slider"]';
    // Shortly before the end of the first chunk (30 s), then Play.
    const from = await clickBar(browser, bar, 27, LENGTH);
    await browser.waitUntil(() => browser.execute((f) => Math.abs(Number(document.querySelector("[data-trm-time]").dataset.time) - f) < 0.3, from), {
      timeout: 5000,
      timeoutMsg: "the seek did not show",
    });
    await (await browser.$("[data-play]")).click();
    const across = await watch(browser, time, Math.max(0, (31.5 - from) * 1000) + 1500);
    console.log(`audio player: ${across.first.toFixed(2)} → ${across.last.toFixed(2)} s, largest step back ${across.back.toFixed(3)} s`);
    assert.ok(across.last > 31, `playback did not cross into the second chunk (at ${across.last})`);
    assert.ok(across.back <= 0.2, `the shown position went back by ${across.back} s`);

    // Far into the recording while it plays: it plays on from there.
    const far = await clickBar(browser, bar, 1234, LENGTH);
    console.log(`audio player: seek to ${far.toFixed(1)} s, running again after ${await playsFrom(browser, time, far)} ms`);
    const shown = await browser.execute(() => document.querySelector("[data-trm-time]").textContent);
    assert.match(shown, /\/ 25:0\d/, `the length shown is not the recording's: ${shown}`);
    await savePageShot(browser, "long-audio-player");
    await (await browser.$("[data-play]")).click();
  });

  it("in the proofreader", async () => {
    const { browser } = app;
    const length = await openProofreader(browser, "t-proof", /\/ 00:25:0\d/);
    const from = await clickBar(browser, OVERVIEW, 27, length);
    await sleep(800);
    const play = await browser.$('button[title^="Play ("]');
    await play.click();
    const across = await watch(browser, proofreaderTime, Math.max(0, (31.5 - from) * 1000) + 2000);
    console.log(`proofreader: ${across.first.toFixed(2)} → ${across.last.toFixed(2)} s, largest step back ${across.back.toFixed(3)} s`);
    assert.ok(across.last > 31, `playback did not cross into the second chunk (at ${across.last})`);
    assert.ok(across.back <= 0.2, `the shown position went back by ${across.back} s`);

    const far = await clickBar(browser, OVERVIEW, 1234, length);
    console.log(`proofreader: seek to ${far.toFixed(1)} s, running again after ${await playsFrom(browser, proofreaderTime, far)} ms`);
    await savePageShot(browser, "long-audio-proofreader");
    await (await browser.$('button[title^="Pause ("]')).click();
  });

  it("a short one in the proofreader: each jump lands at once and plays on from there", async () => {
    const { browser } = app;
    const length = await openProofreader(browser, "t-short", /\/ 00:00:(39|40)/);
    // Forward, back and forward again, stopped before each: a jump the element missed would
    // play on from where it was instead.
    for (const target of [31, 12.5, 24]) {
      const at = await clickBar(browser, OVERVIEW, target, length);
      await browser.waitUntil(() => browser.execute(proofreaderTime).then((t) => Math.abs(t - at) < 0.3), { timeout: 5000, timeoutMsg: `the jump to ${at} s did not show` });
      await (await browser.$('button[title^="Play ("]')).click();
      console.log(`short recorder file in the proofreader: jump to ${at.toFixed(1)} s, running on from there after ${await playsFrom(browser, proofreaderTime, at)} ms`);
      await (await browser.$('button[title^="Pause ("]')).click();
    }
    await savePageShot(browser, "short-recorder-proofreader");
  });
});
