// Transcript editor in the real program: a generated hearing transcript (30,000 and 3,000 words)
// opened on the editor's test page and edited under WebDriver. Figures come from the page's own
// Performance API probes (open-to-interactive, keystroke to the following paint, the first
// keystroke after a click placed the caret, frame gaps during 60 s of playback with a jump to a
// part of the transcript not shown before) and from /proc (resident memory of the web content process).
// Run through scripts/bench (build/bench/editor/bench_editor); EDITOR_BENCH_SIZES and
// EDITOR_BENCH_PLAY_SEC override the sizes and the playback time.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { startApp } from "../../e2e/lib/app.js";
import { firstKeystrokes, framesAfter, hearingWords, openEditor, percentile, placeCaret, spread, storeTranscript, useTempProjectRoot, webProcessRssKb } from "./transcriptFixture.mjs";

const sizes = (process.env.EDITOR_BENCH_SIZES ?? "30000,3000").split(",").map(Number);
const playSec = Number(process.env.EDITOR_BENCH_PLAY_SEC ?? 60);
const out = process.env.EDITOR_BENCH_OUT ?? path.resolve(new URL("../../build/bench-results/editor.json", import.meta.url).pathname);
const results = [];

/** Animation-frame gaps over a stretch of time on the current page (median and longest, ms). */
function idleFrames(browser, ms) {
  return browser.executeAsync((ms, done) => {
    const gaps = [];
    let last = performance.now();
    const t0 = last;
    const f = (now) => {
      gaps.push(now - last);
      last = now;
      if (now - t0 < ms) requestAnimationFrame(f);
      else done({ frames: gaps.length, medianFrameGapMs: Math.round(gaps.sort((a, b) => a - b)[gaps.length >> 1]), longestFrameGapMs: Math.round(gaps[gaps.length - 1]) });
    };
    requestAnimationFrame(f);
  }, ms);
}

for (const size of sizes) {
  const root = useTempProjectRoot();
  const app = await startApp();
  try {
    await app.invoke("get_all_transcripts", {});
    const id = `bench-${size}`;
    storeTranscript(root.db, id, hearingWords(size, 3));
    const { browser } = app;
    // The machine's own pace: frame gaps of the light start page while nothing happens, and the
    // load average, so the figures below can be read against them.
    const baseline = { ...(await idleFrames(browser, 3000)), webProcessRssMb: +((webProcessRssKb(app.fileServerPort) ?? 0) / 1024).toFixed(1), webProcessPssMb: +((webProcessRssKb(app.fileServerPort, "Pss") ?? 0) / 1024).toFixed(1) };
    // The platform's own floor: the same keystroke probe on a bare editable line of the light page.
    await browser.execute(() => {
      const box = document.createElement("div");
      box.contentEditable = "true";
      box.id = "bench-floor";
      box.textContent = "floor";
      box.style.cssText = "position:fixed;top:80px;left:80px;width:400px;z-index:99999;background:#222;color:#eee";
      document.body.append(box);
      window.__floorKeys = [];
      box.addEventListener("keydown", () => {
        const t0 = performance.now();
        requestAnimationFrame(() => setTimeout(() => window.__floorKeys.push(performance.now() - t0), 0));
      });
    });
    await browser.$("#bench-floor").click();
    for (let i = 0; i < 60; i++) {
      await browser.keys([i % 10 === 9 ? "Backspace" : "a"]);
      await browser.pause(80);
    }
    const floorKeys = await browser.execute(() => {
      document.getElementById("bench-floor")?.remove();
      return window.__floorKeys;
    });
    baseline.keystrokeToPaintMs = spread(floorKeys);
    const probe = await openEditor(browser, id, 120_000);
    const pssMb = () => +((webProcessRssKb(app.fileServerPort, "Pss") ?? 0) / 1024).toFixed(1);
    const pssOpenedMb = pssMb();

    // Typing: 60 keystrokes into the first block, 80 ms apart.
    await placeCaret(browser, 0, 1, 1);
    await browser.execute(() => (window.__qebEditorProbe.keyLatencies = []));
    for (let i = 0; i < 60; i++) {
      await browser.keys([i % 10 === 9 ? "Backspace" : "a"]);
      await browser.pause(80);
    }
    await browser.pause(1500);
    const pssTypedMb = pssMb();
    const keys = await browser.execute(() => window.__qebEditorProbe.keyLatencies);
    if (process.env.EDITOR_BENCH_VERBOSE) console.log(`  keystrokes (ms, in order): ${keys.map((k) => Math.round(k)).join(" ")}`);

    // The first keystroke after placing the caret, which the series above holds once: a click on
    // a word of another block, then one key, a dozen times.
    const firstKeys = await firstKeystrokes(browser, [2, 4, 6, 8, 10, 12, 3, 5, 7, 9, 11, 13], {
      reset: () => (window.__qebEditorProbe.keyLatencies = []),
      read: () => window.__qebEditorProbe.keyLatencies,
    });
    if (process.env.EDITOR_BENCH_VERBOSE) console.log(`  first keystrokes (ms): ${firstKeys.map((k) => Math.round(k)).join(" ")}`);

    // Playback from the top for playSec seconds, the playhead moving on every frame; a third of
    // the way in, a jump (as from the control bar) to 70 % of the hearing, never shown before.
    await browser.execute(() => {
      document.activeElement?.blur?.();
      // Back to the start (the clicks above moved the playhead), by the first block's time.
      document.querySelector('[data-proofreader-block-index="0"] button[title^="Seek to"]')?.click();
      window.scrollTo(0, 0);
      window.__qebEditorProbe.frameGaps = [];
      window.__qebEditorProbe.tickMs = [];
    });
    await browser.execute(() => document.querySelector('[data-testid="editor-test-play"]').click());
    const jumpAtSec = Math.max(5, Math.round(playSec / 15) * 5);
    let jumpFrame = -1;
    for (let t = 0; t < playSec; t += 5) {
      if (t === jumpAtSec) {
        jumpFrame = await browser.execute(() => {
          document.querySelector('[data-testid="editor-test-jump"]').click();
          return window.__qebEditorProbe.frameGaps.length;
        });
      }
      await browser.pause(5000);
      const at = await browser.execute(() => ({ frames: window.__qebEditorProbe.frameGaps.length, time: document.querySelector('[data-testid="editor-test-time"]')?.textContent }));
      if (process.env.EDITOR_BENCH_VERBOSE) console.log(`  playing ${t + 5} s: ${JSON.stringify(at)}, pss ${pssMb()} MB`);
    }
    await browser.execute(() => document.querySelector('[data-testid="editor-test-play"]').click());
    const gaps = await browser.execute(() => window.__qebEditorProbe.frameGaps);
    const ticks = await browser.execute(() => window.__qebEditorProbe.tickMs);
    const rssKb = webProcessRssKb(app.fileServerPort);
    const pssKb = webProcessRssKb(app.fileServerPort, "Pss");

    const r = {
      words: size,
      blocks: probe.blockCount,
      openToInteractiveMs: Math.round(probe.interactiveMs),
      transcriptLoadedMs: Math.round(probe.dataMs),
      keystrokeToPaintMs: spread(keys),
      firstKeystrokeMs: { ...spread(firstKeys), max: +Math.max(...firstKeys).toFixed(1) },
      afterJump: jumpFrame < 0 ? null : { atSec: jumpAtSec, ...framesAfter(gaps, jumpFrame, 5000) },
      playback: { seconds: playSec, jumpAtSec: jumpFrame < 0 ? null : jumpAtSec, frames: gaps.length, longestFrameGapMs: +Math.max(...gaps).toFixed(1), frameGapsOver50Ms: gaps.filter((g) => g > 50).length, p99FrameGapMs: +percentile(gaps, 99).toFixed(1), tickMsP50: +percentile(ticks, 50).toFixed(2), tickMsMax: +Math.max(...ticks).toFixed(1) },
      webProcessRssMb: rssKb === null ? null : +(rssKb / 1024).toFixed(1),
      // Shared library pages divided among the processes that map them.
      webProcessPssMb: pssKb === null ? null : +(pssKb / 1024).toFixed(1),
      webProcessPssStagesMb: { opened: pssOpenedMb, typed: pssTypedMb, played: pssKb === null ? null : +(pssKb / 1024).toFixed(1) },
      baselineLightPage: baseline,
      loadAverage1m: os.loadavg()[0].toFixed(1),
    };
    results.push(r);
    console.log(JSON.stringify(r));
  } finally {
    await app.close();
    root.remove();
  }
}

fs.mkdirSync(path.dirname(out), { recursive: true });
fs.writeFileSync(out, `${JSON.stringify({ when: new Date().toISOString(), results }, null, 2)}\n`);
console.log(`editor benchmark: figures written to ${out}`);
