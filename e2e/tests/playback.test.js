// Playback in the program's own web view, with real audio from the local file server: what the
// engine can do (the probe page), a recorder file split into channels through one shared graph,
// seeking on the composite waveform, the range preview, chunked playback and a missing channel
// file. Audio plays into GStreamer's fallback sink: no sound card is needed.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { savePageShot } from "../lib/app.js";
import { ff, sine, JOIN4, insertTranscript, makeEmptyProjectRoot, makeFourChannelTrm, must, startAppIn } from "../lib/fixtures.js";

function makeFixtures(dir) {
  const f = (name) => path.join(dir, name);
  ff(...sine(440, 5), "-c:a", "libmp3lame", "-q:a", "4", f("tone.mp3"));
  ff(...sine(330, 240), "-ac", "1", "-c:a", "libmp3lame", "-b:a", "64k", f("long.mp3"));
  // Channels 0 and 2 sound, 1 and 3 are silent: the split's order shows.
  ff(...sine(440, 4), ...sine(440, 4), "-filter_complex", `[1]volume=0[s1];[0]asplit=2[a][c];[s1]asplit=2[b][d];[a][b][c][d]${JOIN4}[out]`,
    "-map", "[out]", "-c:a", "aac", "-b:a", "192k", "-f", "adts", f("probe4.trm"));
  // The recording: a different tone on each of four channels, as a recorder writes it.
  // A slow tremolo on each gives the lanes the rise and fall of speech.
  makeFourChannelTrm(f("rec4.trm"), { seconds: 20 });
  // A long recording cut in two 6 s mix chunks.
  ff(...sine(300, 6), "-c:a", "libmp3lame", "-q:a", "4", f("chunk_000.mp3"));
  ff(...sine(500, 6), "-c:a", "libmp3lame", "-q:a", "4", f("chunk_001.mp3"));
  // A split recording whose second channel file is gone.
  ff(...sine(260, 8), "-c:a", "libmp3lame", "-q:a", "4", f("split_ch1.mp3"));
  ff(...sine(390, 8), "-c:a", "libmp3lame", "-q:a", "4", f("split_ch3.mp3"));
  ff(...sine(260, 8), "-c:a", "libmp3lame", "-q:a", "4", f("split_mix.mp3"));
  return f;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const test = (browser, fn, ...args) => browser.execute(fn, ...args);

async function open(browser, pathAndQuery) {
  await browser.url(await browser.execute((p) => new URL(p, location.href).href, pathAndQuery));
}

describe("playback in the web view", () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "qeb-e2e-audio-"));
  const root = makeEmptyProjectRoot("qeb-e2e-playback-");
  const f = makeFixtures(dir);
  let app;

  before(async () => {
    insertTranscript(root, "t-trm", "REC.TRM", 20);
    insertTranscript(root, "t-chunks", "long.mp3", 12);
    insertTranscript(root, "t-split", "split.mp3", 8);
    // The probe page plays files of its own; the file server reads only files a transcript names.
    insertTranscript(root, "t-probe", "tone.mp3", 5);
    app = await startAppIn(root);
    await must(app, "update_transcript_channel_files", {
      id: "t-probe",
      channelFiles: JSON.stringify({ channelPaths: [f("tone.mp3"), f("long.mp3"), f("probe4.trm")] }),
    });
    await must(app, "update_transcript_file_url", { id: "t-trm", fileUrl: f("rec4.trm") });
    await must(app, "update_transcript_channel_files", { id: "t-trm", channelFiles: JSON.stringify({ allMixPath: f("rec4.trm") }) });
    const onlyFirst = [0, 1, 2, 3].map((i) => ({ index: i, label: ["Judge", "Counsel", "Witness", "Clerk"][i], path: f("rec4.trm"), enabled: i === 0, volume: 1 }));
    await must(app, "update_transcript_channel_config", { id: "t-trm", channelConfig: JSON.stringify(onlyFirst) });
    await must(app, "compute_and_save_waveform_peaks", { transcriptId: "t-trm", filePath: f("rec4.trm"), maxBins: 2000 });

    await must(app, "update_transcript_file_url", { id: "t-chunks", fileUrl: f("chunk_000.mp3") });
    await must(app, "save_audio_chunks", {
      transcriptId: "t-chunks",
      chunks: [0, 1].map((i) => ({
        channelIndex: -1, chunkIndex: i, filePath: f(`chunk_00${i}.mp3`), globalStartSec: 6 * i, globalEndSec: 6 * i + 6, durationSec: 6, sourceFile: null,
      })),
    });

    await must(app, "update_transcript_file_url", { id: "t-split", fileUrl: f("split_mix.mp3") });
    await must(app, "update_transcript_channel_files", {
      id: "t-split",
      channelFiles: JSON.stringify({ allMixPath: f("split_mix.mp3"), channelPaths: [f("split_ch1.mp3"), path.join(dir, "gone", "split_ch2.mp3"), f("split_ch3.mp3")] }),
    });
  });

  after(async () => {
    await app?.close();
    fs.rmSync(dir, { recursive: true, force: true });
    fs.rmSync(root, { recursive: true, force: true });
  });

  it("probes what the engine's audio can do", async () => {
    const { browser } = app;
    await open(browser, `/__test/playback-probe?mp3=${encodeURIComponent(f("tone.mp3"))}&long=${encodeURIComponent(f("long.mp3"))}&adts4=${encodeURIComponent(f("probe4.trm"))}`);
    await browser.waitUntil(() => test(browser, () => document.querySelector("[data-probe-results]")?.dataset.done === "true"), {
      timeout: 60_000,
      timeoutMsg: "the probes did not finish",
    });
    const lines = (await test(browser, () => document.querySelector("[data-probe-results]").textContent)).split("\n");
    for (const line of lines) console.log(`probe: ${line}`);
    const decisive = lines.filter((l) => !l.includes("(fact)"));
    assert.equal(decisive.length, 4, lines.join("\n"));
    assert.deepEqual(decisive.filter((l) => !l.startsWith("PASS")), []);
  });

  it("hears only the channels that are on, also after the record is replaced; seeks on the composite; previews a range", async () => {
    const { browser } = app;
    await open(browser, "/__test/playback?id=t-trm");
    await browser.waitUntil(() => test(browser, () => document.querySelectorAll('[data-channel-lane][data-lane-state="ready"]').length === 4), {
      timeout: 30_000,
      timeoutMsg: "the four channel lanes did not load their peaks",
    });
    await browser.waitUntil(() => test(browser, () => !!document.querySelector("[data-composite-waveform]")), { timeout: 10_000 });

    const levelsWhilePlaying = async () => {
      await (await browser.$("[data-play]")).click();
      await browser.waitUntil(() => test(browser, () => window.__playbackTest.main && !window.__playbackTest.main.paused && window.__playbackTest.main.currentTime > 0.5), {
        timeout: 10_000,
        timeoutMsg: "the recorder file did not play",
      });
      // The loudest report over a second of playback.
      const best = [0, 0, 0, 0];
      for (let i = 0; i < 20; i++) {
        const l = await test(browser, () => window.__playbackTest.levels);
        l.forEach((v, k) => (best[k] = Math.max(best[k], v)));
        await sleep(50);
      }
      await (await browser.$("[data-play]")).click();
      return best.map((v) => v / 4); // levels are min(1, 4 × RMS)
    };
    const first = await levelsWhilePlaying();
    console.log(`channel RMS with only channel 0 on: ${first.map((v) => v.toFixed(4)).join(" ")}`);
    assert.ok(first[0] > 0.05, `channel 0 RMS ${first[0]}`);
    assert.ok(first[1] < 0.005, `channel 1 RMS ${first[1]}`);

    await (await browser.$("button=Replace record")).click();
    await browser.waitUntil(() => test(browser, () => window.__playbackTest.recordLoads === 2), { timeout: 5_000 });
    const second = await levelsWhilePlaying();
    console.log(`after the record was replaced: ${second.map((v) => v.toFixed(4)).join(" ")}`);
    assert.ok(second[0] > 0.05, `channel 0 RMS after the replacement ${second[0]}`);
    assert.ok(second[1] < 0.005, `channel 1 RMS after the replacement ${second[1]}`);

    await savePageShot(browser, "playback-lanes");

    // A click at half the composite's width puts the element at half the recording.
    const box = await test(browser, () => {
      const r = document.querySelector("[data-composite-waveform]").getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2), width: r.width };
    });
    await browser.action("pointer").move({ x: box.x, y: box.y, origin: "viewport" }).down().up().perform();
    await sleep(300);
    const at = await test(browser, () => ({ shared: window.__playbackTest.store.getSnapshot().currentTime, element: window.__playbackTest.main.currentTime }));
    console.log(`click at 50 %: shared ${at.shared.toFixed(3)} s, element ${at.element.toFixed(3)} s`);
    assert.ok(Math.abs(at.element - 10) < 0.3, `element at ${at.element}`);

  });

  it("previews a 2 s range, which stops by itself and leaves the page's playhead alone", async () => {
    const { browser } = app;
    await open(browser, "/__test/playback?id=t-split");
    await browser.waitUntil(() => test(browser, () => !!window.__playbackTest?.main?.src), { timeout: 10_000 });
    await test(browser, () => window.__playbackTest.store.actions.seek(6, "controlbar"));
    const before = await test(browser, () => window.__playbackTest.store.getSnapshot().currentTime);
    // The preview plays 1 s to 3 s and stops by itself; the page's playhead stays.
    await (await browser.$("button=Preview 1–3 s")).click();
    const dialog = await browser.$('[role="dialog"][aria-label="Selection audio preview"]');
    await dialog.waitForExist({ timeout: 5_000 });
    // Watched from inside the page: a poll over WebDriver would miss the last fractions of a second.
    await test(browser, () => {
      const w = { furthest: 0, trace: 0, meter: "none", sawPlaying: false, playedFrom: 0, stoppedAfter: null, elapsedAtStop: null, shot: false };
      window.__previewWatch = w;
      const secs = (t) => {
        const [m, rest] = t.split(":");
        return Number(m) * 60 + Number(rest);
      };
      const timer = setInterval(() => {
        const canvas = document.querySelector('canvas[aria-label="Preview level"]');
        const elapsed = document.querySelector("[data-preview-elapsed]")?.textContent ?? "0:00.00";
        const playing = !!document.querySelector('[aria-label="Pause preview"]');
        w.furthest = Math.max(w.furthest, secs(elapsed));
        w.trace = Math.max(w.trace, Number(canvas?.dataset.level ?? 0));
        w.meter = canvas?.dataset.meter ?? "none";
        if (playing && !w.sawPlaying) {
          w.sawPlaying = true;
          w.playedFrom = performance.now();
        }
        if (w.sawPlaying && !playing) {
          w.stoppedAfter = (performance.now() - w.playedFrom) / 1000;
          w.elapsedAtStop = elapsed;
          clearInterval(timer);
        }
      }, 15);
    });
    await browser.waitUntil(
      async () => {
        const w = await test(browser, () => window.__previewWatch);
        return w.stoppedAfter !== null;
      },
      { timeout: 10_000, interval: 100, timeoutMsg: "the preview did not stop by itself" },
    );
    // Taken once the preview has stopped: the picture at two window sizes resizes the window,
    // which must not fall inside the 2 s being measured.
    await savePageShot(browser, "playback-range-preview");
    const watch = await test(browser, () => window.__previewWatch);
    console.log(`preview: ${JSON.stringify(watch)}`);
    // It played through the range (frames under load come tens of milliseconds apart) and no
    // further: the shown time never passed the range's length.
    assert.ok(watch.furthest > 1.7 && watch.furthest <= 2, `the preview reached ${watch.furthest} s`);
    assert.ok(watch.stoppedAfter < 3, `the preview played on for ${watch.stoppedAfter} s`);
    assert.equal(watch.elapsedAtStop, "0:00.00");
    assert.ok(watch.trace > 0.01, "the preview's level trace stayed flat");
    const shared = await test(browser, () => window.__playbackTest.store.getSnapshot().currentTime);
    assert.equal(shared, before, "the preview moved the page's playhead");
    await (await browser.$('[aria-label="Close preview"]')).click();
  });

  it("plays across a chunk boundary without showing the position go back", async () => {
    const { browser } = app;
    await open(browser, "/__test/playback?id=t-chunks");
    await browser.waitUntil(() => test(browser, () => !!window.__playbackTest?.main?.src), { timeout: 10_000 });
    await test(browser, () => window.__playbackTest.store.actions.seek(4.5, "controlbar"));
    await sleep(500);
    await (await browser.$("[data-play]")).click();
    const seen = [];
    const end = Date.now() + 4_000;
    while (Date.now() < end) {
      seen.push(await test(browser, () => window.__playbackTest.store.getSnapshot().currentTime));
      await sleep(40);
    }
    await (await browser.$("[data-play]")).click();
    let worst = 0;
    for (let i = 1; i < seen.length; i++) worst = Math.max(worst, seen[i - 1] - seen[i]);
    console.log(`chunked: from ${seen[0].toFixed(2)} to ${seen.at(-1).toFixed(2)} s, largest step back ${worst.toFixed(3)} s`);
    assert.ok(seen.at(-1) > 7, `playback did not cross into the second chunk (at ${seen.at(-1)})`);
    assert.ok(worst <= 0.2, `the shown position went back by ${worst} s`);
  });

  it("marks a channel file that cannot be loaded and plays the others", async () => {
    const { browser } = app;
    await open(browser, "/__test/playback?id=t-split");
    await browser.waitUntil(() => test(browser, () => document.body.textContent.includes("Failed to load channel 2")), {
      timeout: 15_000,
      timeoutMsg: "the missing channel file was not reported on its row",
    });
    await browser.waitUntil(
      () => test(browser, () => document.querySelector('[data-channel-lane="1"]')?.dataset.laneState === "failed"),
      { timeout: 15_000, timeoutMsg: "the missing channel's lane did not say it is unavailable" },
    );
    await (await browser.$("[data-play]")).click();
    await sleep(1200);
    const state = await test(browser, () => ({
      main: window.__playbackTest.main.currentTime,
      rows: document.querySelectorAll("[data-channel-row]").length,
      lanes: [...document.querySelectorAll("[data-channel-lane]")].map((l) => l.dataset.laneState),
    }));
    await (await browser.$("[data-play]")).click();
    assert.ok(state.main > 0.5, `the mix did not play (${state.main})`);
    assert.equal(state.rows, 3);
    assert.deepEqual(state.lanes, ["ready", "failed", "ready"]);
    await savePageShot(browser, "playback-missing-channel");
  });
});
