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
//  - the argument text's size and the page's own JSON.stringify of the list, for scale.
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
  };
  console.log(JSON.stringify(result));
  fs.mkdirSync(path.dirname(out), { recursive: true });
  fs.writeFileSync(out, `${JSON.stringify(result, null, 2)}\n`);
} finally {
  await app.close();
  fs.rmSync(root, { recursive: true, force: true });
}
