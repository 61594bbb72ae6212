// The proofreader in the real program over a generated hearing (four channel files, their mix and
// 10,000 words per hour), for 1 and 3 hours. Figures come from probes in the page (Performance
// API: navigation to interactive, keystroke to the next frame while the audio plays, the first
// keystroke after a click placed the caret, frame gaps during playback with a jump to a part of
// the hearing not shown before, the whole-list save) and from /proc (resident memory of both processes);
// at each memory stage also what the page's document holds (pageObjects: elements, blocks by form).
// Run through scripts/bench (build/bench/proofreader/bench_proofreader_page); PROOF_BENCH_HOURS and
// PROOF_BENCH_PLAY_SEC override the sizes and the playback time. PROOF_BENCH_GC_LOG=1 has the
// script engine log its collections (JSC_logGC) and adds them to the figures: the heap before
// each collection and after it, and the allocation allowed between collections (set from the heap
// left by the last full one), which is what the peaks of the memory stages mostly follow; and
// what the page allocated while playing (scriptAllocationWhilePlaying: the rate between two
// collections that came during the playback, which at about 80 MB between collections takes a
// PROOF_BENCH_PLAY_SEC of 200 or so to hold two).
// PROOF_BENCH_LIVE_HEAP=1 reads what the page's script heap keeps at each memory stage
// (liveHeapStagesMb): the engine collects whole heaps only (JSC_useGenerationalGC=false, the
// collection log on), and each stage first allocates short-lived objects until such a collection
// came, so the heap it leaves is what the page holds then (a collection of young objects leaves
// the older garbage in its figure). The run's other figures then carry that engine setting and
// those allocations: compare them only with runs made the same way.
// PROOF_BENCH_KEY_TRACE=1 adds a record of what ran around the slowest keys (keyTrace.mjs).
// With QEB_MAIN_LOOP_WATCH set as well, the program records its GTK thread's busy stretches and
// late drawings of the page, which the key records and the figures then include.
// PROOF_BENCH_APP_OUTPUT=<file> keeps the program's whole output (with the collection log) there.
// PROOF_BENCH_SMAPS=1 prints at each stage what the web process's memory is made of (smaps.mjs).
// PROOF_BENCH_DOM_COST=1 measures at the end what the transcript's elements cost the web process:
// copies of the transcript box, laid out but hidden, added ten at a time (domCost below); the
// readings taken after it (the whole-list save, the end-of-run memory) then include what they left.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { QEB_INVOKE, startAppIn } from "../../e2e/lib/fixtures.js";
import { firstKeystrokes, framesAfter, memoryFieldKb, percentile, placeCaret, spread, webProcessRssKb } from "../editor/transcriptFixture.mjs";
import { appPid, makeAudio, makeProjectRoot, makeWords } from "./hearing.mjs";
import { installKeyTrace, slowestKeys, uiThreadRecords, uiThreadSummary, withUiThread } from "./keyTrace.mjs";
import { formatBreakdown, sampleWhile, smapsBreakdown } from "./smaps.mjs";

const hoursList = (process.env.PROOF_BENCH_HOURS ?? "1,3").split(",").map(Number);
const playSec = Number(process.env.PROOF_BENCH_PLAY_SEC ?? 60);
const liveHeap = process.env.PROOF_BENCH_LIVE_HEAP === "1";
const gcLog = process.env.PROOF_BENCH_GC_LOG === "1" || liveHeap;
const keyTrace = process.env.PROOF_BENCH_KEY_TRACE === "1";
const smaps = process.env.PROOF_BENCH_SMAPS === "1";
const domCostWanted = process.env.PROOF_BENCH_DOM_COST === "1";
const out = process.env.PROOF_BENCH_OUT ?? path.resolve(new URL("../../build/bench-results/proofreader.json", import.meta.url).pathname);

const mb = (kb) => (kb === null ? null : +(kb / 1024).toFixed(1));

/** Starts collecting the gaps between animation frames in the page (a WebDriver script may not
 *  run longer than its time-out); frameGapsSoFar reads how many there are, stopFrameGaps ends. */
function startFrameGaps(browser) {
  return browser.execute(() => {
    const gaps = [];
    window.__proofGaps = gaps;
    let last = performance.now();
    const tick = (t) => {
      gaps.push(t - last);
      last = t;
      if (window.__proofGaps === gaps) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
}

const frameGapsSoFar = (browser) => browser.execute(() => window.__proofGaps.length);

function stopFrameGaps(browser) {
  return browser.execute(() => {
    const gaps = window.__proofGaps;
    window.__proofGaps = null;
    return gaps;
  });
}

/** Gaps between animation frames over `ms`. */
async function frameGaps(browser, ms) {
  await startFrameGaps(browser);
  await browser.pause(ms);
  return stopFrameGaps(browser);
}

/** What the page holds at a stage, counted in its document: elements, the transcript's blocks
 *  by form (with an editor, as plain text, as a spacer), the word segments of the editors, the
 *  elements carrying an inline style, and canvases and images (with their pixels). */
function pageObjects(browser) {
  return browser.execute(() => {
    const blocks = document.querySelectorAll(".proofreader-unified-transcript-body > [data-proofreader-block-index]");
    let editors = 0;
    let plain = 0;
    let spacers = 0;
    for (const b of blocks) {
      if (b.hasAttribute("data-spacer")) spacers++;
      else if (b.querySelector("[contenteditable]")) editors++;
      else plain++;
    }
    let canvasPixels = 0;
    const canvases = document.getElementsByTagName("canvas");
    for (const c of canvases) canvasPixels += c.width * c.height;
    return {
      elements: document.getElementsByTagName("*").length,
      blocks: { editors, plain, spacers },
      wordSegments: document.querySelectorAll("[data-lexical-text]").length,
      styledElements: document.querySelectorAll("[style]").length,
      canvases: canvases.length,
      canvasMegapixels: +(canvasPixels / 1e6).toFixed(2),
      images: document.images.length,
    };
  });
}

/** What the transcript's elements cost the web process: the anonymous memory that copies of the
 *  transcript box (its elements, their styles and layout; no script objects) add, laid out but
 *  hidden, per copy, in rounds of ten: the whole box, then the box without the far blocks'
 *  spacers. A difference of resident memory: the copies are made by the engine, not by script,
 *  so the script heap's collections stay out of it. */
async function domCost(browser, anonymousKb) {
  const elements = await browser.execute(() => {
    const box = document.querySelector("[data-proofreader-unified-transcript]");
    const holder = document.createElement("div");
    holder.id = "__proofDomCost";
    holder.style.cssText = `position:absolute;left:0;top:0;visibility:hidden;width:${box.getBoundingClientRect().width}px`;
    document.body.appendChild(holder);
    const all = box.getElementsByTagName("*").length + 1;
    return { whole: all, withoutSpacers: all - box.querySelectorAll("[data-spacer]").length };
  });
  const rounds = async (withoutSpacers) => {
    const perCopyMb = [];
    for (let round = 0; round < 3; round++) {
      await browser.pause(1000);
      const before = anonymousKb();
      await browser.execute((dropSpacers) => {
        const box = document.querySelector("[data-proofreader-unified-transcript]");
        const holder = document.getElementById("__proofDomCost");
        for (let i = 0; i < 10; i++) {
          const copy = box.cloneNode(true);
          if (dropSpacers) copy.querySelectorAll("[data-spacer]").forEach((el) => el.remove());
          holder.appendChild(copy);
        }
        return holder.getBoundingClientRect().height;
      }, withoutSpacers);
      await browser.pause(1000);
      perCopyMb.push(+((anonymousKb() - before) / 1024 / 10).toFixed(2));
    }
    return perCopyMb;
  };
  const whole = await rounds(false);
  const withoutSpacers = await rounds(true);
  await browser.execute(() => document.getElementById("__proofDomCost")?.remove());
  return { elements, perCopyMb: { whole, withoutSpacers } };
}

/** The control bar's shown position ("hh:mm:ss.mmm / …") in seconds. */
async function shownPosition(browser) {
  return browser.execute(() => {
    const text = document.querySelector('[data-testid="control-bar-position"]')?.textContent ?? "";
    const [h, m, s] = text.split("/")[0].trim().split(":").map(Number);
    return Number.isFinite(h + m + s) ? h * 3600 + m * 60 + s : 0;
  });
}

/** The script engine's collections in the program's output (JSC_logGC=1), of every engine in the
 *  web process, in order: the engine, where in the output each starts, "E"den or "F"ull, the heap
 *  in kB before and after, and the allocation in kB allowed before the next one (the engine's
 *  "bytes allowed" lines carry no engine: the last one seen). The log is written with a delay,
 *  so it is read once, at the end. */
function parseCollections(output) {
  const all = [];
  const byVm = new Map();
  let allowedKb = null;
  let at = 0;
  for (const line of output.split("\n")) {
    const lineAt = at;
    at += line.length + 1;
    const allowed = /bytes allowed: (\d+)/.exec(line);
    if (allowed) allowedKb = Number(allowed[1]) / 1024;
    const vm = /^\[GC<(0x[0-9a-f]+)>/.exec(line)?.[1];
    if (!vm) continue;
    const list = byVm.get(vm) ?? [];
    byVm.set(vm, list);
    const start = /START \w+ (\d+)kb => (\w)/.exec(line);
    if (start) {
      const c = { vm, at: lineAt, kind: start[2], before: Number(start[1]), after: null, allowedKb };
      list.push(c);
      all.push(c);
    }
    const end = /=> (\d+)kb, p=/.exec(line);
    if (end && list.length > 0) list[list.length - 1].after = Number(end[1]);
  }
  return { all, byVm };
}

/** Every engine's collections, in MB, for the figures (the page's is the one with the large heap). */
function collectionsIn(output) {
  return parseCollections(output).all.map((c) => ({ kind: c.kind, beforeMb: mb(c.before), afterMb: mb(c.after), allowedMb: mb(c.allowedKb) }));
}

/** The collections of the page's script engine (the engine with the largest heap), in order. */
function pageCollections(output) {
  let page = [];
  for (const list of parseCollections(output).byVm.values()) if (Math.max(0, ...list.map((c) => c.before)) > Math.max(0, ...page.map((c) => c.before))) page = list;
  return page;
}

/** Heap left by the page's last whole-heap collection before each stage's reading (`stageAt`:
 *  the output's length at each reading), in MB; null for a stage none came before. */
function liveHeapByStage(output, stageAt) {
  const full = pageCollections(output).filter((c) => c.kind === "F" && c.after !== null);
  const out = {};
  let from = 0;
  for (const [name, to] of Object.entries(stageAt)) {
    const last = full.filter((c) => c.at >= from && c.at < to).pop();
    out[name] = last ? mb(last.after) : null;
    from = to;
  }
  return out;
}

/** What the page's script engine allocated in a stretch of the output (its text between two
 *  lengths of it): the heap each of its collections started at, less where the one before it
 *  left it. The page's engine is the one with the largest heap. The log reaches the output a
 *  little late, so a stretch takes in about as many collections late at its end as it misses at
 *  its start. The first collection of a stretch counts what was allocated since the one before
 *  it, before the stretch too: the rate of the stretch is taken between two collections that both
 *  came in it (`arrivals`, readings of the output's length over time, tell when each came). */
function allocationIn(output, from, to, arrivals = []) {
  const page = pageCollections(output);
  // When each collection's text came: the first reading of the output's length past it.
  const cameAt = (c) => arrivals.find(([, length]) => length > c.at)?.[0] ?? null;
  let kb = 0;
  let count = 0;
  // Between two collections that both came while playing: their allocation over their distance.
  let pairKb = 0;
  let pairMs = 0;
  for (let i = 1; i < page.length; i++) {
    if (page[i].at < from || page[i].at >= to || page[i - 1].after === null) continue;
    kb += page[i].before - page[i - 1].after;
    count++;
    const [t0, t1] = [cameAt(page[i - 1]), cameAt(page[i])];
    if (page[i - 1].at >= from && t0 !== null && t1 !== null && t1 > t0) {
      pairKb += page[i].before - page[i - 1].after;
      pairMs += t1 - t0;
    }
  }
  // When each collection of the stretch came, in seconds from its start; the last one's distance
  // from the stretch's end bounds the rate when the stretch holds fewer than two.
  const t0 = arrivals[0]?.[0] ?? null;
  const atSec = page.filter((c) => c.at >= from && c.at < to).map((c) => (t0 === null || cameAt(c) === null ? null : +((cameAt(c) - t0) / 1000).toFixed(1)));
  return {
    mb: mb(kb),
    collections: count,
    collectionsAtSec: atSec,
    ...(pairMs > 0 ? { betweenCollectionsMbPerSec: +(pairKb / 1024 / (pairMs / 1000)).toFixed(2) } : {}),
  };
}

const results = [];
for (const hours of hoursList) {
  const seconds = hours * 3600;
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "qeb-proof-bench-"));
  const t0 = Date.now();
  const audio = makeAudio(path.join(root, "audio"), seconds);
  const words = makeWords(10_000 * hours, seconds);
  makeProjectRoot(root, { seconds, words, audio, invokeBin: QEB_INVOKE });
  const fixtureSec = (Date.now() - t0) / 1000;
  const app = await startAppIn(root, gcLog ? { env: { JSC_logGC: "1", ...(liveHeap ? { JSC_useGenerationalGC: "false" } : {}) } } : {});
  const { browser } = app;
  // The web process's memory at each stage, to tell what the page holds from what typing,
  // playback and a jump add: the proportional set, and its anonymous memory (the page's own: the
  // script heap, the engine's allocations), which unlike the shared library pages in the
  // proportional set does not move with the other programs running on the machine.
  const pssMb = () => mb(webProcessRssKb(app.fileServerPort, "Pss"));
  const stages = {};
  const anonymousStages = {};
  const pageStages = {};
  // Where the output stood at each stage's reading (for liveHeapStagesMb).
  const stageOutputAt = {};
  const stage = async (name) => {
    if (liveHeap) {
      // Short-lived objects (some hundreds of MB), past what the engine allows between its
      // collections, so a whole-heap collection comes now; then time for its log line.
      await browser.execute(() => {
        let kept = null;
        for (let i = 0; i < 3e6; i++) kept = { i, pair: [i, i] };
        return kept !== null;
      });
      await browser.pause(1500);
      stageOutputAt[name] = app.output().length;
    }
    stages[name] = pssMb();
    anonymousStages[name] = mb(webProcessRssKb(app.fileServerPort, "Anonymous"));
    pageStages[name] = await pageObjects(browser);
    if (smaps) console.log(formatBreakdown(`${hours} h, ${name}`, smapsBreakdown()));
  };
  try {
    // Peaks cached before the page opens, as after the first visit.
    await app.invoke("compute_and_save_waveform_peaks", { transcriptId: "t1", filePath: audio.mix, maxBins: 4000 });
    await app.invoke("compute_and_save_all_channel_peaks", { transcriptId: "t1", channelPaths: audio.channelPaths, maxBinsPerChannel: 1500 });
    await browser.url(await browser.execute((p) => new URL(p, location.href).href, "/transcripts"));
    await browser.waitUntil(() => browser.execute(() => document.querySelector("[data-page]") !== null), { timeout: 20_000 });
    await browser.execute(
      (sig) => sessionStorage.setItem("qeb_proof_ch_peaks_paths_t1", sig),
      `${audio.mix}\n${audio.channelPaths.join("|")}`,
    );

    await stage("listPage");

    // Navigation (in the page's router) until words are on screen and the audio can play.
    const interactiveMs = await browser.executeAsync((done) => {
      const start = performance.now();
      history.pushState(null, "", "/transcripts/t1");
      dispatchEvent(new PopStateEvent("popstate"));
      const check = () => {
        const word = document.querySelector("[data-proofreader-block-index] [data-lexical-text]");
        const audioEl = document.querySelector("audio");
        if (word && audioEl && audioEl.readyState >= 1) done(performance.now() - start);
        else requestAnimationFrame(check);
      };
      requestAnimationFrame(check);
    });

    // The channel-naming question of a first visit is left for later, as a reviewer may: the
    // typing and clicks below are the reviewer's, not behind a modal overlay.
    const skip = await browser.$("button=Skip for now");
    await skip.waitForExist({ timeout: 15_000 }).then(
      () => skip.click(),
      () => {},
    );
    await browser.pause(1000);
    await stage("opened");

    // Keystrokes while the audio plays: 60 keys 80 ms apart (the editor commits after a pause,
    // so the burst stays inside one playback).
    await browser.execute(() => document.querySelector('button[aria-label="Play"]')?.click());
    await browser.pause(1000);
    await placeCaret(browser, 0, 1, 1);
    if (keyTrace) await installKeyTrace(browser);
    await browser.execute(() => {
      window.__proofKeys = [];
      window.addEventListener(
        "keydown",
        () => {
          const t = performance.now();
          requestAnimationFrame(() => window.__proofKeys.push(performance.now() - t));
        },
        true,
      );
    });
    for (let i = 0; i < 60; i++) {
      await browser.keys([i % 10 === 9 ? "Backspace" : "a"]);
      await browser.pause(80);
    }
    const playingDuringKeys = await browser.execute(() => !document.querySelector("audio")?.paused);
    const keys = await browser.execute(() => window.__proofKeys);
    const keyRecords = keyTrace ? await slowestKeys(browser) : null;

    // The commit of that typing saves the whole list: frame gaps while it is written.
    const saveGaps = await frameGaps(browser, 2500);
    await stage("typed");

    // The first keystroke after placing the caret, which the series above holds once: a click on
    // a word of another block, then one key, ten times (the audio still playing).
    const firstKeys = await firstKeystrokes(browser, [2, 4, 6, 8, 10, 3, 5, 7, 9, 11], {
      reset: () => (window.__proofKeys = []),
      read: () => window.__proofKeys,
    });
    const firstKeyRecords = keyTrace ? await slowestKeys(browser, 3) : null;

    // Playback from the top, the playhead moving every frame; a third of the way in, a jump on the
    // control bar's overview to a part of the hearing not shown before.
    await browser.execute(() => document.activeElement?.blur?.());
    const overview = await browser.$('[data-testid="control-bar-overview"]');
    await overview.click({ x: -200 });
    const playOutputFrom = app.output().length;
    // When the output grew, to time the collections logged while playing.
    const arrivals = [];
    const arrivalTimer = gcLog ? setInterval(() => arrivals.push([Date.now(), app.output().length]), 250) : null;
    await browser.execute(() => document.querySelector('button[aria-label="Play"]')?.click());
    await startFrameGaps(browser);
    // Only with the breakdown on: reading a process's proportional set walks its page tables under
    // its memory-map lock, and twice a second that held the page's frames being measured here.
    const playingAnonymous = smaps ? sampleWhile(() => mb(webProcessRssKb(app.fileServerPort, "Anonymous"))) : null;
    const playingPss = smaps ? sampleWhile(pssMb) : null;
    const startedAt = await shownPosition(browser);
    const jumpAtSec = Math.max(5, Math.round(playSec / 15) * 5);
    await browser.pause(jumpAtSec * 1000);
    await stage("beforeJump");
    const jumpFrame = await frameGapsSoFar(browser);
    const beforeJumpAt = await shownPosition(browser);
    await overview.click({ x: 150 });
    const jumpedTo = await shownPosition(browser);
    const afterJumpSec = Math.min(5, playSec - jumpAtSec);
    await browser.pause(afterJumpSec * 1000);
    await stage("afterJump");
    await browser.pause((playSec - jumpAtSec - afterJumpSec) * 1000);
    const gaps = await stopFrameGaps(browser);
    const playOutputTo = app.output().length;
    if (arrivalTimer) clearInterval(arrivalTimer);
    // How far the shown position ran while playing, the jump left out (an element's own time is
    // only its chunk's).
    const advanced = beforeJumpAt - startedAt + ((await shownPosition(browser)) - jumpedTo);
    const whilePlaying = smaps ? { anonymous: playingAnonymous(), pss: playingPss() } : null;
    await browser.execute(() => document.querySelector('button[aria-label="Pause"]')?.click());
    await stage("played");
    const transcriptDomCost = domCostWanted ? await domCost(browser, () => webProcessRssKb(app.fileServerPort, "Anonymous")) : null;

    // The whole list stored by the native side (the bridge's round trip of one word save).
    const save = await browser.executeAsync((done) =>
      window.__QEB__.invoke("get_transcript", { id: "t1" }).then(async (t) => {
        const rawJson = t.rawJson;
        const serializeStart = performance.now();
        JSON.stringify(JSON.parse(rawJson));
        const serializeMs = performance.now() - serializeStart;
        const start = performance.now();
        await window.__QEB__.invoke("update_transcript_data", { id: "t1", fullText: t.fullText, rawJson, renderedText: t.renderedText });
        done({ bytes: rawJson.length, roundTripMs: performance.now() - start, parseAndSerializeMs: serializeMs });
      }),
    );

    const web = webProcessRssKb(app.fileServerPort);
    const nativePid = appPid(app.fileServerPort);
    if (process.env.PROOF_BENCH_APP_OUTPUT) fs.writeFileSync(process.env.PROOF_BENCH_APP_OUTPUT, app.output());
    const uiRecords = process.env.QEB_MAIN_LOOP_WATCH !== undefined ? uiThreadRecords(app.output()) : null;
    const attach = (records) => (uiRecords ? withUiThread(records, uiRecords) : records);
    const r = {
      hours,
      words: words.length,
      fixtureSeconds: +fixtureSec.toFixed(1),
      navigationToInteractiveMs: Math.round(interactiveMs),
      // The p99 of 60 keys is the slowest key: the five slowest, to pool runs.
      keystrokeToNextFrameMs: { ...spread(keys), slowest: [...keys].sort((a, b) => b - a).slice(0, 5).map((ms) => +ms.toFixed(1)), audioPlaying: playingDuringKeys },
      firstKeystrokeMs: { ...spread(firstKeys), max: +Math.max(...firstKeys).toFixed(1) },
      afterJump: { atSec: jumpAtSec, ...framesAfter(gaps, jumpFrame, 5000) },
      wholeListSave: {
        jsonBytes: save.bytes,
        nativeRoundTripMs: Math.round(save.roundTripMs),
        pageParseAndSerializeMs: Math.round(save.parseAndSerializeMs),
        longestFrameGapWhileSavingMs: +Math.max(...saveGaps).toFixed(1),
      },
      playback: {
        seconds: playSec,
        jumpAtSec,
        audioAdvancedSec: +advanced.toFixed(1),
        frames: gaps.length,
        longestFrameGapMs: +Math.max(...gaps).toFixed(1),
        frameGapsOver50Ms: gaps.filter((g) => g > 50).length,
        p99FrameGapMs: +percentile(gaps, 99).toFixed(1),
      },
      // Resident sets count every shared library page in full (WebKit, GTK, GStreamer, ICU are
      // shared by both processes); the proportional set divides them, the process's fair share.
      webProcessRssMb: mb(web),
      webProcessPssMb: pssMb(),
      webProcessPssStagesMb: stages,
      webProcessAnonymousStagesMb: anonymousStages,
      pageObjectStages: pageStages,
      ...(transcriptDomCost ? { transcriptDomCost } : {}),
      // Every half second of the playback from the top (the stages above are single readings).
      webProcessWhilePlayingMb: whilePlaying,
      nativeRssMb: nativePid === null ? null : mb(memoryFieldKb(nativePid, "Rss")),
      nativePssMb: nativePid === null ? null : mb(memoryFieldKb(nativePid, "Pss")),
      nativeAnonymousMb: nativePid === null ? null : mb(memoryFieldKb(nativePid, "Anonymous")),
      loadAverage1m: +os.loadavg()[0].toFixed(1),
      ...(gcLog ? { scriptCollections: collectionsIn(app.output()) } : {}),
      ...(liveHeap ? { liveHeapStagesMb: liveHeapByStage(app.output(), stageOutputAt) } : {}),
      // The stages' own allocations (liveHeap) would count as the playback's.
      ...(gcLog && !liveHeap
        ? (() => {
            const a = allocationIn(app.output(), playOutputFrom, playOutputTo, arrivals);
            return { scriptAllocationWhilePlaying: a };
          })()
        : {}),
      ...(keyTrace ? { slowestKeys: attach(keyRecords), slowestFirstKeys: attach(firstKeyRecords) } : {}),
      ...(uiRecords ? { uiThread: uiThreadSummary(uiRecords) } : {}),
    };
    results.push(r);
    console.log(JSON.stringify(r));
  } finally {
    await app.close();
    fs.rmSync(root, { recursive: true, force: true });
  }
}

fs.mkdirSync(path.dirname(out), { recursive: true });
fs.writeFileSync(out, `${JSON.stringify({ when: new Date().toISOString(), results }, null, 2)}\n`);
console.log(`proofreader benchmark: figures written to ${out}`);
