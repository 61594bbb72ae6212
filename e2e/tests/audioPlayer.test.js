// The listen-only audio player page in the real program: a 10-second WAV with its waveform drawn
// from peaks the back end computes, a 4-channel recorder file split in the page's audio graph, and
// a split recording whose channel files play together; around a stored recorder file named with
// its start, the insights drawer, the file's probed facts and the offer of that start. Audio goes
// to GStreamer's fallback sink.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { playAndFollow, savePageShot } from "../lib/app.js";
import { ff, sine, insertTranscript, makeEmptyProjectRoot, makeFourChannelTrm, must, startAppIn } from "../lib/fixtures.js";

function makeFixtures(dir) {
  const f = (name) => path.join(dir, name);
  // A tone that swells and fades, so the waveform has a shape to see.
  ff(...sine(330, 10), "-af", "volume=2,tremolo=f=0.4:d=0.9", "-c:a", "pcm_s16le", f("hearing.wav"));
  makeFourChannelTrm(f("REC4.TRM"), { seconds: 20 });
  fs.copyFileSync(f("REC4.TRM"), f(STAMPED));
  for (const [i, hz] of [[1, 260], [2, 390]]) ff(...sine(hz, 8), "-af", "tremolo=f=0.5:d=0.8", "-c:a", "libmp3lame", "-q:a", "4", f(`split_ch${i}.mp3`));
  ff(...sine(260, 8), "-c:a", "libmp3lame", "-q:a", "4", f("split_mix.mp3"));
  return f;
}

// The recording-time rule of file names: _YYYYMMDD-HHMM_, local time.
const STAMPED = "court2_20260312-0930_REC4.trm";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const page = (browser, fn, ...args) => browser.execute(fn, ...args);

async function open(browser, p) {
  await browser.url(await browser.execute((q) => new URL(q, location.href).href, p));
}

/** Clicks the play button and waits, inside the page, until the shown time moves on. */
async function playUntilTimeMoves(browser, timeSelector) {
  return browser.executeAsync((sel, done) => {
    const read = () => {
      const el = document.querySelector(sel);
      return el?.dataset.time ?? el?.dataset.currentTime ?? "";
    };
    const start = read();
    const t0 = performance.now();
    document.querySelector("[data-play]").click();
    const check = () => {
      if (read() !== start) done({ ms: Math.round(performance.now() - t0), from: start, to: read() });
      else if (performance.now() - t0 > 10_000) done({ ms: null, from: start, to: read() });
      else setTimeout(check, 5);
    };
    check();
  }, timeSelector);
}

/** Presses Play and samples the recorder-file player's time for `ms`: [ms after Play, seconds]. */
const followShownTime = (browser, ms) => playAndFollow(browser, { play: "[data-play]", time: "[data-trm-time]", ms });

describe("audio player page", () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "qeb-e2e-player-audio-"));
  const root = makeEmptyProjectRoot("qeb-e2e-player-");
  const f = makeFixtures(dir);
  let app;

  before(async () => {
    insertTranscript(root, "p-wav", "hearing.wav", 10);
    insertTranscript(root, "p-trm", "REC4.TRM", 20);
    insertTranscript(root, "p-split", "split.mp3", 8);
    insertTranscript(root, "p-stamp", STAMPED, 20);
    app = await startAppIn(root);
    await must(app, "update_transcript_file_url", { id: "p-wav", fileUrl: f("hearing.wav") });
    await must(app, "update_transcript_review_metadata", { id: "p-wav", checkpointsJson: JSON.stringify([{ time: 2.5, note: "objection" }, { time: "7" }]) });
    await must(app, "update_transcript_file_url", { id: "p-trm", fileUrl: f("REC4.TRM") });
    await must(app, "update_transcript_file_url", { id: "p-split", fileUrl: f("split_mix.mp3") });
    await must(app, "update_transcript_file_url", { id: "p-stamp", fileUrl: f(STAMPED) });
    await must(app, "update_transcript_review_metadata", { id: "p-stamp", checkpointsJson: JSON.stringify([{ id: "c1", time: 12, note: "objection" }]) });
    await must(app, "update_transcript_channel_files", {
      id: "p-split",
      channelFiles: JSON.stringify({ allMixPath: f("split_mix.mp3"), channelPaths: [f("split_ch1.mp3"), f("split_ch2.mp3")] }),
    });
  });

  after(async () => {
    await app?.close();
    fs.rmSync(dir, { recursive: true, force: true });
    fs.rmSync(root, { recursive: true, force: true });
  });

  it("draws a WAV's waveform from the back end's peaks and plays it", async () => {
    const { browser } = app;
    await open(browser, "/audio-player/p-wav");
    await browser.waitUntil(() => page(browser, () => !!document.querySelector("[data-single-file-player]")), {
      timeout: 15_000,
      timeoutMsg: "the single-file player did not show",
    });
    await browser.waitUntil(() => page(browser, () => !document.body.textContent.includes("Loading waveform…")), {
      timeout: 20_000,
      timeoutMsg: "the waveform peaks never arrived",
    });
    // The canvas holds the envelope: many different shades, not one fill.
    const shades = await page(browser, () => {
      const c = document.querySelector("[data-single-file-player] canvas");
      const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
      const seen = new Set();
      const columns = new Set();
      for (let i = 0; i < d.length; i += 4) {
        seen.add(`${d[i]},${d[i + 1]},${d[i + 2]}`);
        // Bright pixels are the envelope; in how many columns do they reach the top quarter?
        const px = i / 4;
        if (d[i] > 120 && px < c.width * (c.height / 4)) columns.add(px % c.width);
      }
      return { colours: seen.size, loud: columns.size, width: c.width };
    });
    console.log(`waveform canvas: ${JSON.stringify(shades)}`);
    assert.ok(shades.colours > 3, "the canvas is one flat colour");
    assert.ok(shades.loud > 0 && shades.loud < shades.width * 0.9, "the envelope does not rise and fall");
    const checkpoints = await page(browser, () => document.body.textContent.includes("Audio Information"));
    assert.ok(checkpoints);
    await savePageShot(browser, "audio-player-wav");

    const started = await playUntilTimeMoves(browser, "[data-current-time]");
    console.log(`single-file player: the shown position first moved ${started.ms} ms after Play (${started.from} → ${started.to})`);
    assert.notEqual(started.ms, null, "the position never moved after Play");
    await sleep(1500);
    const at = Number(await page(browser, () => document.querySelector("[data-current-time]").dataset.currentTime));
    assert.ok(at > 1, `the position stands at ${at} s after 1.5 s of playback`);
    await savePageShot(browser, "audio-player-wav-playing");
    await page(browser, () => document.querySelector("[data-play]").click());

    // A drag across the waveform selects 2 s to 4 s.
    const box = await page(browser, () => {
      const r = document.querySelector("[data-single-file-player] canvas").getBoundingClientRect();
      return { left: r.left, width: r.width, y: Math.round(r.top + r.height / 2) };
    });
    const x = (sec) => Math.round(box.left + (box.width * sec) / 10);
    await browser
      .action("pointer")
      .move({ x: x(2), y: box.y, origin: "viewport" })
      .down()
      .move({ x: x(3), y: box.y, origin: "viewport", duration: 100 })
      .move({ x: x(4), y: box.y, origin: "viewport", duration: 100 })
      .up()
      .perform();
    await browser.waitUntil(() => page(browser, () => !!document.querySelector("[data-selection-box]")), { timeout: 5_000, timeoutMsg: "no selection after a drag" });
    const selection = await page(browser, () => document.querySelector("[data-selection-box]").textContent);
    console.log(`selection after a drag from 2 s to 4 s: ${selection}`);
    assert.match(selection, /Duration: 2\.0s/);
    await savePageShot(browser, "audio-player-wav-selection");
  });

  it("plays a 4-channel recorder file through its channels, and mutes one", async () => {
    const { browser } = app;
    await open(browser, "/audio-player/p-trm");
    await browser.waitUntil(() => page(browser, () => document.querySelectorAll("[data-trm-channel]").length === 4), {
      timeout: 15_000,
      timeoutMsg: "the recorder file's four channels did not show",
    });
    const started = await playUntilTimeMoves(browser, "[data-trm-time]");
    console.log(`recorder-file player: the shown time first moved ${started.ms} ms after Play (${started.from} → ${started.to})`);
    assert.notEqual(started.ms, null, "the recorder file did not play");
    await (await browser.$$('[title="Mute channel"]'))[1].click();
    await sleep(1200);
    const text = await page(browser, () => document.body.textContent);
    assert.ok(!text.includes("Failed to load audio file"), "the recorder file failed to load");
    assert.ok(text.includes("3/4 channels"));
    await savePageShot(browser, "audio-player-trm");
    await page(browser, () => document.querySelector("[data-play]").click());
  });

  it("around a stored recorder file: its facts, the drawer's jumps and the start found in its name", async () => {
    const { browser } = app;
    const text = (sel) => page(browser, (q) => document.querySelector(q)?.innerText ?? "", sel);
    // The head's button; the drawer's own trigger is hidden on this page.
    const showInsights = async () => (await browser.$("[data-audio-player] header").$("button=Show Insights")).click();
    await open(browser, "/audio-player/p-stamp");
    await browser.waitUntil(() => page(browser, () => document.querySelectorAll("[data-trm-channel]").length === 4), {
      timeout: 15_000,
      timeoutMsg: "the recorder file's four channels did not show",
    });

    // The hint card, and the panel with what the real prober found in the file.
    assert.match(await text("[data-trm-hint]"), /Direct TRM Playback Enabled/);
    await browser.waitUntil(async () => !(await text("[data-trm-info]")).includes("loading"), { timeout: 10_000, timeoutMsg: "the probe did not answer" });
    await page(browser, () => document.querySelector("[data-trm-info] button").click());
    const facts = await text("[data-trm-info]");
    console.log(`TRM information panel: ${JSON.stringify(facts)}`);
    assert.match(facts, /Duration\s+00:00:(19|20)/);
    assert.match(facts, /Audio Streams \(1\)/);
    assert.match(facts, /Channels: 4/);
    assert.match(facts, /Layout: 4\.0/);
    assert.match(facts, /Format\s+aac/);
    assert.match(facts, /Sample Rate: \d+(\.\d+)? kHz/);
    assert.match(facts, /File Size\s+\d+(\.\d+)? [KM]B/);

    // The start found in the name is offered.
    const prompt = await text('[role="dialog"][aria-label="Recording Time Detected"]');
    assert.match(prompt, /03\/12\/2026, 09:30:00/);
    assert.match(prompt, /_20260312-0930_/);
    await page(browser, () => document.querySelector("[data-trm-info]").scrollIntoView({ block: "end" }));
    await savePageShot(browser, "audio-player-trm-facts");
    await page(browser, () => document.querySelector("[data-audio-player] header").scrollIntoView({ block: "end" }));

    // The drawer lists the stored checkpoint in audio time; a click plays on from just before it.
    await showInsights();
    await browser.waitUntil(() => page(browser, () => !!document.querySelector('[data-insights-drawer="open"]')), { timeout: 5_000, timeoutMsg: "the drawer did not open" });
    const label = () => text("[data-insights-drawer] li");
    assert.match(await label(), /^00:12\.000 \(12\.0s\)\s*objection/);
    await sleep(500); // its slide-in
    await savePageShot(browser, "audio-player-insights");
    await page(browser, () => document.querySelector("[data-insights-drawer] li button").click());
    // The drawer asks for 11.5 s. The recorder file plays from an indexed copy of its stream, so
    // the jump lands there at the first click, and playing goes on from there. The file plays
    // through the page's audio graph (the channel split), whose element reads about a second
    // ahead of its sound: the time shown is the sound's, so it starts at the jump and then moves
    // with the clock, never ahead of it.
    let shown = NaN;
    await browser
      .waitUntil(async () => {
        shown = Number(await page(browser, () => document.querySelector("[data-trm-time]").dataset.time));
        return Math.abs(shown - 11.5) < 0.05;
      }, { timeout: 6_000, interval: 100 })
      .catch(() => assert.fail(`the jump to the checkpoint did not land: the player shows ${shown} s`));
    const trace = await followShownTime(browser, 2_500);
    console.log(`recorder file after a jump to the checkpoint (ms after Play: shown s): ${trace.map(([ms, t]) => `${ms}:${t}`).join(" ")}`);
    const moving = trace.filter(([, t]) => t !== 11.5);
    assert.ok(moving.length > 0, "the recorder file did not play after the jump");
    const [firstMs, first] = moving[0];
    assert.ok(first > 11.45 && first < 11.5 + 0.25 + firstMs / 1000, `the first time shown after the jump is ${first} s, ${firstMs} ms after Play`);
    for (const [ms, t] of moving) {
      // Never ahead of the clock since Play; behind it at most by the start of the sound.
      assert.ok(t - 11.5 <= ms / 1000 + 0.15, `at ${ms} ms after Play the player shows ${t} s: ahead of what can have been heard`);
      assert.ok(t - 11.5 >= ms / 1000 - 0.5, `at ${ms} ms after Play the player shows ${t} s: behind the sound`);
    }
    const last = trace.at(-1)[1];
    assert.ok(last > 13.2, `the recorder file did not play on after the jump (${last} s)`);

    // A pause stops where the sound stood, and the next start plays on from there.
    await page(browser, () => document.querySelector("[data-play]").click());
    await sleep(400);
    const paused = Number(await page(browser, () => document.querySelector("[data-trm-time]").dataset.time));
    assert.ok(Math.abs(paused - last) < 0.3, `paused at ${paused} s after the player showed ${last} s`);
    const again = await followShownTime(browser, 1_200);
    console.log(`recorder file started again from ${paused} s: ${again.map(([ms, t]) => `${ms}:${t}`).join(" ")}`);
    assert.ok(again.at(-1)[1] > paused + 0.6, `the recorder file did not play on from ${paused} s after the pause`);
    for (const [ms, t] of again.filter(([, t]) => t !== paused)) {
      assert.ok(t - paused <= ms / 1000 + 0.15 && t - paused >= ms / 1000 - 0.5, `at ${ms} ms after the second Play the player shows ${t} s, from ${paused} s`);
    }
    await page(browser, () => document.querySelector("[data-play]").click());

    // Accepting stores the start; the drawer then speaks wall-clock time.
    await (await browser.$("button=Set Start Time")).click();
    const expected = new Date(2026, 2, 12, 9, 30).toISOString();
    const db = path.join(root, "prisma", "qeb.db");
    const stored = () => execFileSync("sqlite3", ["-cmd", ".timeout 3000", db, "SELECT scheduled_start_at FROM simple_transcripts WHERE id = 'p-stamp';"]).toString().trim();
    await browser.waitUntil(() => stored() === expected, { timeout: 5_000, timeoutMsg: `scheduled_start_at is ${JSON.stringify(stored())}, not ${expected}` });
    assert.match(await label(), /^09:30:12\.000 \(12\.0s\)/);
    assert.equal(await page(browser, () => !!document.querySelector('[aria-label="Recording Time Detected"]')), false);
    await sleep(600); // the prompt's exit
    await savePageShot(browser, "audio-player-wall-clock");

    // Opened anew, the stored start is used and not offered again.
    await open(browser, "/transcripts");
    await open(browser, "/audio-player/p-stamp");
    await browser.waitUntil(async () => (await text("[data-audio-info]")).includes("Audio Information"), { timeout: 15_000, timeoutMsg: "the page did not open again" });
    await showInsights();
    await browser.waitUntil(async () => /^09:30:12\.000/.test(await label()), { timeout: 5_000, timeoutMsg: "the stored start is not used" });
    assert.equal(await page(browser, () => !!document.querySelector('[aria-label="Recording Time Detected"]')), false);
  });

  it("plays a split recording's channel files together and seeks on a channel row", async () => {
    const { browser } = app;
    await open(browser, "/audio-player/p-split");
    // The page computes the missing channel peaks once and shows them on the rows.
    await browser.waitUntil(() => page(browser, () => document.querySelectorAll('[data-channel-lane][data-lane-state="ready"]').length === 2), {
      timeout: 20_000,
      timeoutMsg: "the channel rows did not get their peaks",
    });
    const started = await playUntilTimeMoves(browser, "[data-channel-time]");
    assert.notEqual(started.ms, null, "the split recording did not play");
    const box = await page(browser, () => {
      const r = document.querySelector('[data-channel-lane="1"] [role="button"]').getBoundingClientRect();
      return { x: Math.round(r.left + r.width * 0.75), y: Math.round(r.top + r.height / 2) };
    });
    await browser.action("pointer").move({ x: box.x, y: box.y, origin: "viewport" }).down().up().perform();
    await sleep(800);
    const shown = await page(browser, () => document.querySelector("[data-channel-time]").textContent);
    console.log(`split recording after a click at 75 % of a row: ${shown}`);
    assert.match(shown, /^0:0[6-7]$/);
    await savePageShot(browser, "audio-player-split");
    await page(browser, () => document.querySelector("[data-play]").click());
  });

  it("says 'listen-only' only for an audio-only import, and shows a mono recording as one channel", async () => {
    const { browser } = app;
    // A real import of a mono MP3 without transcription: an audio-only row whose probe is stored.
    ff(...sine(300, 6), "-ac", "1", "-c:a", "libmp3lame", "-q:a", "4", f("mono.mp3"));
    const id = await must(app, "process_audio_files", { request: { files: [f("mono.mp3")], metadata: { knownSpeakers: [] } } });
    const info = () => page(browser, () => document.querySelector("[data-audio-info]")?.innerText ?? "");
    await open(browser, `/audio-player/${id}`);
    await browser.waitUntil(async () => (await info()).includes("listen-only mode"), { timeout: 15_000, timeoutMsg: "no listen-only note" });
    assert.ok((await info()).includes("Upload a new copy with transcription enabled"));
    await savePageShot(browser, "audio-player-listen-only");

    // The split of a mono file fills its four channel lists with the mix; only the recording's
    // one channel is shown.
    for (let k = 2; k <= 4; k++) fs.copyFileSync(f("mono.mp3"), f(`mono_ch${k}.mp3`));
    await browser.waitUntil(async () => (await app.invoke("get_transcript", { id })).value?.audioAnalysis, { timeout: 10_000, timeoutMsg: "the import's probe was not stored" });
    await must(app, "update_transcript_channel_files", {
      id,
      channelFiles: JSON.stringify({ allMixPath: f("mono.mp3"), channelPaths: [f("mono.mp3"), f("mono_ch2.mp3"), f("mono_ch3.mp3"), f("mono_ch4.mp3")] }),
    });
    await open(browser, "/transcripts");
    await open(browser, `/audio-player/${id}`);
    await browser.waitUntil(() => page(browser, () => document.querySelectorAll("[data-channel-track]").length > 0), { timeout: 15_000, timeoutMsg: "no channel rows" });
    await sleep(500);
    assert.equal(await page(browser, () => document.querySelectorAll("[data-channel-track]").length), 1);
    assert.ok(!(await page(browser, () => document.body.innerText.includes("/4 channels"))), "four channels are offered");
    await savePageShot(browser, "audio-player-mono-split");

    // A transcript with words has no such note; it links to its transcript instead.
    await must(app, "update_transcript_data", { id: "p-split", fullText: "Yes", rawJson: JSON.stringify([{ word: "Yes", start: 0, end: 1 }]), renderedText: "Yes" });
    await open(browser, "/audio-player/p-split");
    await browser.waitUntil(async () => (await info()).includes("Open the transcript"), { timeout: 15_000, timeoutMsg: "no link to the transcript" });
    assert.ok(!(await info()).includes("listen-only"), await info());
  });

  it("says so for a transcript that does not exist", async () => {
    const { browser } = app;
    await open(browser, "/audio-player/nope");
    await browser.waitUntil(() => page(browser, () => document.body.textContent.includes("Audio file not found")), { timeout: 10_000 });
    await savePageShot(browser, "audio-player-missing");
  });
});
