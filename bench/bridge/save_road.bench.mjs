// The whole-list save from the page to the store and back, alone: a 30,000-word list (3 hours of
// hearing) saved ten times through window.__QEB__.invoke("update_transcript_data", ...), each
// time with one word changed, as the proofreader saves after typing. Reports:
//  - roundTripMs: p50/p95/max of the page's round trip (argument text, transport, the store's
//    write, the reply);
//  - roadOnlyMs: the same arguments sent to a name no command has, refused before they are read:
//    the road without the store;
//  - cpuMsPerSave / cpuMsPerRoadOnly: CPU time of all the program's processes (native, web,
//    network) per call, which a loaded machine disturbs far less than the wall-clock times;
//  - changeRoundTripMs / cpuMsPerChange: the same edits sent as changes (update_transcript_words:
//    the edited word and the list's fingerprint, the full text joined by the store), as the
//    proofreader sends them once a list landed;
//  - the argument text's size and the page's own JSON.stringify of the list, for scale;
//  - startSettle: how long the page took to settle after start before the calls (see below).
// Options: --words N (default 30000), --runs N (default 10). QEB_BIN picks the program.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { QEB_BIN } from "../../e2e/lib/app.js";
import { insertTranscript, makeEmptyProjectRoot, startAppIn } from "../../e2e/lib/fixtures.js";
import { percentile } from "../editor/transcriptFixture.mjs";
import { appPid, makeWords } from "../proofreader/hearing.mjs";
import { cpuTicks, descendants } from "../support/processes.mjs";

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const WORDS = arg("words", 30_000);
const RUNS = arg("runs", 10);
const TICK_MS = 1000 / (Number(execFileSync("getconf", ["CLK_TCK"]).toString()) || 100);
const out = process.env.SAVE_ROAD_BENCH_OUT ?? path.resolve(new URL("../../build/bench-results/save_road.json", import.meta.url).pathname);

const stats = (xs) => ({ p50: +percentile(xs, 50).toFixed(1), p95: +percentile(xs, 95).toFixed(1), max: +Math.max(...xs).toFixed(1), n: xs.length });

// Shortly after start the page starts its media engine once (a silent clip, at its first idle
// moment and at the latest two seconds in; in a fresh HOME the engine first lists its plugins),
// which holds the page's main thread for a few hundred milliseconds. Timed at once, the first
// save took that hold as its own. So the calls start once the page is past that age and its main
// thread has answered every short timer on time for a second; a page that never settles is
// measured anyway after fifteen seconds. Returns the page's age at the end and the longest hold
// seen, so a start-up hold shows in the results instead of in the save times.
const SETTLE_AGE_MS = 3000;
const SETTLE_QUIET_MS = 1000;
const SETTLE_LIMIT_MS = 15_000;
const HELD_AFTER_MS = 60;
function settleAfterStart(app) {
  return app.browser.executeAsync(
    (minAge, quietMs, limitMs, heldAfter, done) => {
      const begun = performance.now();
      let last = begun;
      let quietSince = begun;
      let longestHoldMs = 0;
      const tick = () => {
        const now = performance.now();
        const gap = now - last;
        last = now;
        if (gap > heldAfter) {
          quietSince = now;
          longestHoldMs = Math.max(longestHoldMs, gap);
        }
        const settled = now >= minAge && now - quietSince >= quietMs;
        if (settled || now - begun >= limitMs) done({ pageAgeMs: Math.round(now), longestHoldMs: Math.round(longestHoldMs), settled });
        else setTimeout(tick, 10);
      };
      setTimeout(tick, 10);
    },
    SETTLE_AGE_MS,
    SETTLE_QUIET_MS,
    SETTLE_LIMIT_MS,
    HELD_AFTER_MS,
  );
}

const root = makeEmptyProjectRoot("qeb-bench-save-road-");
insertTranscript(root, "t1", "hearing.mp3", WORDS * 0.36);
const words = makeWords(WORDS, WORDS * 0.36);
const app = await startAppIn(root);
try {
  const native = appPid(app.fileServerPort);
  const cpuMs = () => {
    let sum = 0;
    for (const t of cpuTicks([native, ...descendants(native)]).values()) sum += t;
    return sum * TICK_MS;
  };
  await app.browser.execute((list) => {
    window.__benchWords = list;
  }, words);
  const settle = await settleAfterStart(app);
  // One call of each kind first: it warms the road and the store up and is not counted.
  const phase = async (kind) => {
    const c0 = cpuMs();
    const r = await app.browser.executeAsync(
      (kind, runs, done) => {
        const list = window.__benchWords;
        (async () => {
          const times = [];
          const stringify = [];
          let chars = 0;
          for (let i = 0; i <= runs; i++) {
            const at = i * 97 + (kind === "change" ? 1 : 0);
            list[at] = { ...list[at], word: `${kind}${i}` };
            let args;
            if (kind === "change") {
              // The word alone, against the list the store holds (the fingerprint of the last
              // write); the store joins the full text itself.
              const wordsJson = JSON.stringify([list[at]]);
              args = { id: "t1", baseHash: window.__benchHash, start: at, deleteCount: 1, wordsJson };
            } else {
              const fullText = list.map((w) => w.word).join(" ");
              const s0 = performance.now();
              const rawJson = JSON.stringify(list);
              stringify.push(performance.now() - s0);
              args = { id: "t1", fullText, rawJson, renderedText: fullText };
            }
            chars = JSON.stringify(args).length;
            const t0 = performance.now();
            // The list's text as JSON text, as the page's wrapper of the command sends it.
            const asJson = { jsonText: "rawJson" };
            if (kind === "save") window.__benchHash = await window.__QEB__.invoke("update_transcript_data", args, asJson);
            else if (kind === "change") window.__benchHash = await window.__QEB__.invoke("update_transcript_words", args);
            else await window.__QEB__.invoke("qeb_bench_no_such_command", args, asJson).catch(() => null);
            if (i > 0) times.push(performance.now() - t0);
          }
          const landed = kind === "road" || (await window.__QEB__.invoke("get_transcript", { id: "t1" })).rawJson === JSON.stringify(list);
          done({ times, stringify, chars, landed });
        })().catch((e) => done({ error: String(e) }));
      },
      kind,
      RUNS,
    );
    if (r.error) throw new Error(r.error);
    if (!r.landed) throw new Error("the last save did not land whole");
    return { ...r, cpuMsPerCall: (cpuMs() - c0) / (RUNS + 1) };
  };
  const save = await phase("save");
  const change = await phase("change");
  const road = await phase("road");
  const result = {
    when: new Date().toISOString(),
    program: QEB_BIN,
    load: os.loadavg().map((l) => +l.toFixed(2)),
    words: WORDS,
    argumentCharacters: save.chars,
    roundTripMs: stats(save.times),
    roadOnlyMs: stats(road.times),
    changeArgumentCharacters: change.chars,
    changeRoundTripMs: stats(change.times),
    cpuMsPerChange: Math.round(change.cpuMsPerCall),
    cpuMsPerSave: Math.round(save.cpuMsPerCall),
    cpuMsPerRoadOnly: Math.round(road.cpuMsPerCall),
    pageStringifyOfListMs: +percentile(save.stringify, 50).toFixed(1),
    startSettle: settle,
  };
  console.log(JSON.stringify(result));
  fs.mkdirSync(path.dirname(out), { recursive: true });
  fs.writeFileSync(out, `${JSON.stringify(result, null, 2)}\n`);
} finally {
  await app.close();
  fs.rmSync(root, { recursive: true, force: true });
}
