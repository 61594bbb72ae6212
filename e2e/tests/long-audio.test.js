// A long 4-channel recorder file (25 minutes: long enough to be played from 30 s chunks cut on
// demand) on the audio player and in the proofreader, and four split channel files as long in the
// proofreader: playing across a chunk boundary never shows the position go back nor skips the
// chunk's last second, and plays on; a seek far into the recording plays on from there; both pages show
// the whole recording's length rather than a chunk's. A short recorder file (40 s) in the
// proofreader plays from one indexed copy of its stream: each jump lands where it was asked.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { makeAudio, makeProjectRoot, makeWords } from "../../bench/proofreader/hearing.mjs";
import { playAndFollow, pressAndRelease, savePageShot, steadyRect } from "../lib/app.js";
import { QEB_INVOKE, insertTranscript, makeFourChannelTrm, must, startAppIn } from "../lib/fixtures.js";

const MINUTES = 25;
const LENGTH = MINUTES * 60;
const SHORT = 40;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Clicks a seek bar at the pixel nearest a time and returns the time that pixel stands for (the
 *  bar's own length when it tells it: the recording runs a little over its nominal minutes). */
async function clickBar(browser, selector, time, nominal) {
  const r = await steadyRect(browser, selector);
  const len = (await browser.execute((sel) => Number(document.querySelector(sel).getAttribute("aria-valuemax")), selector)) || nominal;
  const x = Math.round(r.left + (r.width * time) / len);
  // A real press and release: the proofreader's overview seeks on pointer up (a drag moves its window).
  await pressAndRelease(browser, selector, { x, y: Math.round(r.top + Math.min(2, r.height / 2)) });
  return ((x - r.left) / r.width) * len;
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

/** The shown position, read every 40 ms for `ms`. A leap is how far the position got ahead of
 *  the time that passed (the page's own clock, read with it) beyond the most it had been ahead
 *  before: a page held up by a busy machine shows a stale position and then the one reached
 *  meanwhile, which is no leap; a skip moves the position on further than the clock. */
async function watch(browser, read, ms) {
  const seen = [];
  const end = Date.now() + ms;
  while (Date.now() < end) {
    seen.push(await browser.execute((src) => [performance.now(), new Function(`return (${src})()`)()], read.toString()));
    await sleep(40);
  }
  let back = 0;
  let leap = 0;
  let ahead = seen[0][1] - seen[0][0] / 1000;
  for (let i = 1; i < seen.length; i++) {
    const [t, shown] = seen[i];
    back = Math.max(back, seen[i - 1][1] - shown);
    leap = Math.max(leap, shown - t / 1000 - ahead);
    ahead = Math.max(ahead, shown - t / 1000);
  }
  return { first: seen[0][1], last: seen.at(-1)[1], back, leap };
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
  // The composite shows the four channels once their peaks are in (a row of layer switches
  // above the overview): what one waits for before aiming at the strip.
  await browser.waitUntil(() => browser.execute(() => document.querySelectorAll("[data-layer-toggle]").length === 4), {
    timeout: 30_000,
    timeoutMsg: "the composite does not show the recording's four channels",
  });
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
    // The same length as four split channel files: one element per channel, each on its chunks.
    makeProjectRoot(root, { id: "t-split", filename: "LONG.mp3", seconds: LENGTH, words: makeWords(200, LENGTH), audio: makeAudio(path.join(dir, "split"), LENGTH), invokeBin: QEB_INVOKE });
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
    console.log(`audio player: ${across.first.toFixed(2)} → ${across.last.toFixed(2)} s, largest step back ${across.back.toFixed(3)} s, largest leap ahead of the clock ${across.leap.toFixed(3)} s`);
    assert.ok(across.last > 31, `playback did not cross into the second chunk (at ${across.last})`);
    assert.ok(across.back <= 0.2, `the shown position went back by ${across.back} s`);
    // The next chunk follows once the first one's queued end has been heard: no second skipped.
    assert.ok(across.leap <= 0.35, `the shown position leapt by ${across.leap} s at the chunk's end`);

    // Far into the recording while it plays: it plays on from there.
    const far = await clickBar(browser, bar, 1234, LENGTH);
    console.log(`audio player: seek to ${far.toFixed(1)} s, running again after ${await playsFrom(browser, time, far)} ms`);
    const shown = await browser.execute(() => document.querySelector("[data-trm-time]").textContent);
    assert.match(shown, /\/ 25:0\d/, `the length shown is not the recording's: ${shown}`);
    await savePageShot(browser, "long-audio-player");
    await (await browser.$("[data-play]")).click();
  });

  for (const [kind, id] of [["recorder file", "t-proof"], ["split channel files", "t-split"]]) it(`in the proofreader (${kind})`, async () => {
    const { browser } = app;
    const length = await openProofreader(browser, id, /\/ 00:25:0\d/);
    const from = await clickBar(browser, OVERVIEW, 27, length);
    await browser.waitUntil(() => browser.execute(proofreaderTime).then((t) => Math.abs(t - from) < 0.3), { timeout: 5000, timeoutMsg: `the seek to ${from} s did not show` });
    await sleep(800);
    // The channel elements of split files are made by the page and kept out of the document:
    // each one started is noted, to see them play on in the second chunk.
    await browser.execute(() => {
      const started = (window.__qebStarted = new Set());
      const play = HTMLMediaElement.prototype.play;
      HTMLMediaElement.prototype.play = function () {
        started.add(this);
        return play.call(this);
      };
    });
    const play = await browser.$('button[title^="Play ("]');
    await play.click();
    const across = await watch(browser, proofreaderTime, Math.max(0, (31.5 - from) * 1000) + 2000);
    console.log(`proofreader, ${kind}: ${across.first.toFixed(2)} → ${across.last.toFixed(2)} s, largest step back ${across.back.toFixed(3)} s, largest leap ahead of the clock ${across.leap.toFixed(3)} s`);
    // Playing starts at the seek, whether or not the element had loaded its source by then.
    assert.ok(Math.abs(across.first - from) < 0.5, `playing began at ${across.first} s, not at the seek to ${from} s`);
    assert.ok(across.last > 31, `playback did not cross into the second chunk (at ${across.last})`);
    assert.ok(across.back <= 0.2, `the shown position went back by ${across.back} s`);
    // The next chunk takes over once the first one's queued end has been heard: no second
    // skipped, and it plays on.
    assert.ok(across.leap <= 0.35, `the shown position leapt by ${across.leap} s at the chunk's end`);
    const later = await watch(browser, proofreaderTime, 1000);
    assert.ok(later.last > across.last + 0.6, `playback stalled after the chunk's end (${across.last} → ${later.last} s)`);
    if (id === "t-split") {
      // Each channel plays the second chunk, in step with the position shown.
      const { shown, channels } = await browser.execute((read) => {
        const els = [...window.__qebStarted].filter((e) => !e.isConnected && !e.paused);
        return { shown: new Function(`return (${read})()`)(), channels: els.map((e) => e.currentTime) };
      }, proofreaderTime.toString());
      console.log(`proofreader, ${kind}: at ${shown.toFixed(2)} s the playing channels stand at ${channels.map((t) => t.toFixed(2)).join(", ")} s in their chunk`);
      assert.equal(channels.length, 4, `${channels.length} channel elements play after the chunk's end`);
      for (const t of channels) assert.ok(Math.abs(30 + t - shown) < 0.4, `a channel plays at ${30 + t} s while ${shown} s is shown`);
    }

    const far = await clickBar(browser, OVERVIEW, 1234, length);
    console.log(`proofreader, ${kind}: seek to ${far.toFixed(1)} s, running again after ${await playsFrom(browser, proofreaderTime, far)} ms`);
    await savePageShot(browser, `long-audio-proofreader-${id}`);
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
      // The element plays through the level meter's audio graph, where it reads about a second
      // ahead of its sound: the position shown (and the word lit) is the sound's, moving with the
      // clock from the jump, never ahead of it.
      const trace = await playAndFollow(browser, { play: 'button[title^="Play ("]', time: '[data-testid="control-bar-position"]', clock: true, ms: 3000 });
      console.log(`short recorder file in the proofreader: jump to ${at.toFixed(2)} s, then (ms after Play: shown s) ${trace.map(([ms, t]) => `${ms}:${t.toFixed(2)}`).join(" ")}`);
      for (const [ms, t] of trace) {
        assert.ok(t - at <= ms / 1000 + 0.15, `${ms} ms after Play from ${at} s the proofreader shows ${t} s: ahead of what can have been heard`);
      }
      assert.ok(trace.at(-1)[1] > at + 0.9, `the position did not run on from ${at} s (${trace.at(-1)[1]} s)`);
      await (await browser.$('button[title^="Pause ("]')).click();
    }
    await savePageShot(browser, "short-recorder-proofreader");
  });
});
