// Playback benchmark in the real program: waveform redraw times over a generated 3-hour
// 4-channel recording (its peaks decoded by the back end), how soon playback starts after each
// of 20 seeks to random places in a 3-hour MP3 (played from chunks cut on demand), and the web
// processes' memory while it plays (goals: seek p95 ≤ 300 ms, web process ≤ 300 MB). Run under a
// virtual display.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { ff, insertTranscript, makeEmptyProjectRoot, makeFourChannelTrm, startAppIn } from "../../e2e/lib/fixtures.js";
import { webProcessRssMb } from "../support/processes.mjs";

const HOURS3 = 3 * 3600;

function fixtures(dir) {
  const f = (n) => path.join(dir, n);
  // Ten minutes, repeated to three hours: ADTS frames and MP3 frames both join end to end.
  makeFourChannelTrm(f("part.trm"), { seconds: 600, baseHz: 200, rate: 16000, bitrate: "96k" });
  const part = fs.readFileSync(f("part.trm"));
  fs.writeFileSync(f("rec3h.trm"), Buffer.concat(Array(18).fill(part)));
  ff("-f", "lavfi", "-i", "sine=frequency=330:sample_rate=22050:duration=600", "-ac", "1", "-c:a", "libmp3lame", "-b:a", "48k", f("part.mp3"));
  fs.writeFileSync(f("list.txt"), Array(18).fill(`file '${f("part.mp3")}'`).join("\n"));
  ff("-f", "concat", "-safe", "0", "-i", f("list.txt"), "-c", "copy", f("rec3h.mp3"));
  return f;
}

function projectRoot() {
  const root = makeEmptyProjectRoot("qeb-bench-playback-");
  for (const [id, name] of [["b-20k", "REC.TRM"], ["b-1500", "REC.TRM"], ["b-mp3", "long.mp3"]]) insertTranscript(root, id, name, HOURS3);
  return root;
}

async function must(app, name, args) {
  const r = await app.invoke(name, args);
  if (!r.ok) throw new Error(`${name}: ${JSON.stringify(r)}`);
  return r.value;
}

async function openPage(browser, p) {
  await browser.url(await browser.execute((q) => new URL(q, location.href).href, p));
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), "qeb-bench-audio-"));
const root = projectRoot();
let app;
try {
  let t = Date.now();
  const f = fixtures(dir);
  console.log(`fixtures: 3-hour 4-channel ADTS and 3-hour MP3 made in ${((Date.now() - t) / 1000).toFixed(1)} s`);
  app = await startAppIn(root);
  const { browser } = app;
  await browser.setTimeout({ script: 120_000 });

  // QEB_BENCH_ONLY=seek skips the drawing part.
  for (const bins of process.env.QEB_BENCH_ONLY === "seek" ? [] : [20000, 1500]) {
    const id = bins === 20000 ? "b-20k" : "b-1500";
    // Decoded and stored from inside the page: the peaks never cross the WebDriver connection.
    t = Date.now();
    // One request per step: a WebDriver request may take at most 30 s.
    const inPage = (fn, ...args) =>
      browser.executeAsync(
        (body, a, done) => {
          // eslint-disable-next-line no-new-func
          new Function("invoke", "args", `return (async () => { ${body} })()`)(window.__QEB__.invoke, a).then(done, (e) => done(`failed: ${e}`));
        },
        fn,
        args,
      );
    await inPage("window.__benchPeaks = {};");
    for (let ch = 0; ch < 4; ch++) {
      // Started in the page and waited for in short polls: a decode on a busy machine can outlast
      // one request.
      await inPage(
        "window.__benchError = null; invoke('compute_waveform_peaks_for_channel', { filePath: args[0], channelIndex: args[2], maxBins: args[1] })" +
          ".then((p) => { window.__benchPeaks[args[2]] = p; }, (e) => { window.__benchError = String(e); }); return true;",
        f("rec3h.trm"),
        bins,
        ch,
      );
      await browser.waitUntil(() => browser.execute((c) => !!window.__benchPeaks[c] || !!window.__benchError, ch), {
        timeout: 600_000,
        interval: 500,
        timeoutMsg: `channel ${ch} peaks never came`,
      });
      const err = await browser.execute(() => window.__benchError);
      if (err) throw new Error(err);
    }
    const stored = await inPage(
      "await invoke('update_transcript_channel_peaks', { id: args[0], channelPeaksJson: JSON.stringify(window.__benchPeaks) });" +
        "await invoke('update_transcript_channel_files', { id: args[0], channelFiles: JSON.stringify({ allMixPath: args[1] }) });" +
        "return Object.values(window.__benchPeaks).map((p) => p.min.length);",
      id,
      f("rec3h.trm"),
    );
    if (!Array.isArray(stored)) throw new Error(String(stored));
    console.log(`peaks: 4 channels × ${stored[0]} bins decoded by the back end in ${((Date.now() - t) / 1000).toFixed(1)} s`);
    // The drawing is timed with the main element left empty: a 3-hour recorder file as its source
    // keeps the web view busy for longer than a WebDriver request may take.
    await openPage(browser, `/__test/playback?id=${id}&noaudio=1`);

    await browser.waitUntil(() => browser.execute(() => document.querySelectorAll('[data-channel-lane][data-lane-state="ready"]').length === 4), {
      timeout: 60_000,
      timeoutMsg: "the lanes did not show their peaks",
    });
    const fig = await browser.execute(() => window.__playbackTest.benchRedraw(40));
    const r = (x) => x.toFixed(2);
    console.log(`redraw, ${fig.channels} channels × ${fig.bins} bins (composite 1200×72 + 4 lanes 1100×40): ` +
      `full redraw median ${r(fig.fullRedrawMs.median)} ms, p95 ${r(fig.fullRedrawMs.p95)} ms, max ${r(fig.fullRedrawMs.max)} ms (goal ≤ 50 ms); ` +
      `playhead only median ${r(fig.playheadOnlyMs.median)} ms, p95 ${r(fig.playheadOnlyMs.p95)} ms`);
  }

  await must(app, "update_transcript_file_url", { id: "b-mp3", fileUrl: f("rec3h.mp3") });
  await openPage(browser, "/__test/playback?id=b-mp3");
  const opened = Date.now();
  // The element holds a 30 s chunk once the chunks are cut (the whole file before, if played).
  await browser.waitUntil(() => browser.execute(() => (window.__playbackTest?.main?.readyState ?? 0) >= 1), {
    timeout: 30_000,
    timeoutMsg: "the 3-hour MP3 did not load",
  });
  console.log(`open: the main element loaded ${Date.now() - opened} ms after navigation`);
  const seeks = await browser.executeAsync((done) => {
    const { main: el, store } = window.__playbackTest;
    const length = store.getSnapshot().duration;
    // The same 20 places every run (a fixed-seed generator), spread over the whole recording.
    let seed = 39;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    const fractions = Array.from({ length: 20 }, () => 0.02 + 0.96 * next());
    const out = [];
    const one = (i) => {
      if (i >= fractions.length) return done(out);
      const target = length * fractions[i];
      const t0 = performance.now();
      // A seek through the playback state, as every view makes it; the element's owner moves it.
      store.actions.seek(target, "controlbar");
      store.actions.play("controlbar");
      const check = () => {
        const t = store.getSnapshot().currentTime;
        if (!el.paused && t > target + 0.02 && t < target + 5) {
          out.push({ at: Math.round(target), ms: Math.round(performance.now() - t0) });
          setTimeout(() => one(i + 1), 300);
        } else if (performance.now() - t0 > 10_000) {
          out.push({ at: Math.round(target), ms: null });
          setTimeout(() => one(i + 1), 300);
        } else setTimeout(check, 2);
      };
      check();
    };
    one(0);
  });
  const ms = seeks.map((s) => s.ms ?? Infinity).sort((a, b) => a - b);
  const pct = (p) => ms[Math.min(ms.length - 1, Math.ceil(p * ms.length) - 1)];
  console.log(`seeks in a 3-hour MP3 while playing, until the position runs on: ${seeks.map((s) => `${s.at} s → ${s.ms ?? "never"} ms`).join(", ")}`);
  console.log(`seek: median ${pct(0.5)} ms, p95 ${pct(0.95)} ms, max ${ms.at(-1)} ms over ${ms.length} seeks (goal p95 ≤ 300 ms)`);
  await new Promise((res) => setTimeout(res, 5000));
  console.log(`web processes while playing: ${webProcessRssMb().toFixed(0)} MB (goal ≤ 300 MB)`);
  await browser.execute(() => window.__playbackTest.store.actions.pause("controlbar"));
  console.log(`machine load average (1, 5, 15 min): ${os.loadavg().map((l) => l.toFixed(2)).join(", ")} on ${os.cpus().length} cores`);
} finally {
  await app?.close();
  fs.rmSync(dir, { recursive: true, force: true });
  fs.rmSync(root, { recursive: true, force: true });
}
