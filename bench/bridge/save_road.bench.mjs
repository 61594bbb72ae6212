// The whole-list save from the page to the store and back, alone: a 30,000-word list (3 hours of
// hearing) saved ten times through window.__QEB__.invoke("update_transcript_data", ...), each
// time with one word changed, as the proofreader saves after typing. Reports p50/p95/max of the
// page's round trip (argument text, transport, the store's write, the reply), the argument
// text's size, and the page's own JSON.stringify of the list for scale.
// Options: --words N (default 30000), --runs N (default 10). QEB_BIN picks the program.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { QEB_BIN } from "../../e2e/lib/app.js";
import { insertTranscript, makeEmptyProjectRoot, startAppIn } from "../../e2e/lib/fixtures.js";
import { percentile } from "../editor/transcriptFixture.mjs";
import { makeWords } from "../proofreader/hearing.mjs";

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const WORDS = arg("words", 30_000);
const RUNS = arg("runs", 10);
const out = process.env.SAVE_ROAD_BENCH_OUT ?? path.resolve(new URL("../../build/bench-results/save_road.json", import.meta.url).pathname);

const root = makeEmptyProjectRoot("qeb-bench-save-road-");
insertTranscript(root, "t1", "hearing.mp3", WORDS * 0.36);
const words = makeWords(WORDS, WORDS * 0.36);
const app = await startAppIn(root);
try {
  await app.browser.execute((list) => {
    window.__benchWords = list;
  }, words);
  const r = await app.browser.executeAsync((runs, done) => {
    const list = window.__benchWords;
    (async () => {
      const times = [];
      const stringify = [];
      let bytes = 0;
      for (let i = 0; i <= runs; i++) {
        list[i * 97].word = `edit${i}`;
        const s0 = performance.now();
        const rawJson = JSON.stringify(list);
        stringify.push(performance.now() - s0);
        const fullText = list.map((w) => w.word).join(" ");
        const args = { id: "t1", fullText, rawJson, renderedText: fullText };
        bytes = JSON.stringify(args).length;
        const t0 = performance.now();
        await window.__QEB__.invoke("update_transcript_data", args);
        // The first save warms the road and the store up; it is not counted.
        if (i > 0) times.push(performance.now() - t0);
      }
      // The road alone: the same arguments to a name no command has, refused before they are read.
      const road = [];
      const args = { id: "t1", fullText: "", rawJson: JSON.stringify(list), renderedText: "" };
      for (let i = 0; i <= runs; i++) {
        const t0 = performance.now();
        await window.__QEB__.invoke("qeb_bench_no_such_command", args).catch(() => null);
        if (i > 0) road.push(performance.now() - t0);
      }
      const stored = await window.__QEB__.invoke("get_transcript", { id: "t1" });
      done({ times, road, stringify, bytes, landed: stored.rawJson === JSON.stringify(list) });
    })().catch((e) => done({ error: String(e) }));
  }, RUNS);
  if (r.error) throw new Error(r.error);
  if (!r.landed) throw new Error("the last save did not land whole");
  const sorted = [...r.times].sort((a, b) => a - b);
  const result = {
    when: new Date().toISOString(),
    program: QEB_BIN,
    load: os.loadavg().map((l) => +l.toFixed(2)),
    words: WORDS,
    argumentCharacters: r.bytes,
    roundTripMs: { p50: +percentile(sorted, 50).toFixed(1), p95: +percentile(sorted, 95).toFixed(1), max: +sorted.at(-1).toFixed(1), n: sorted.length },
    roadOnlyMs: { p50: +percentile(r.road, 50).toFixed(1), p95: +percentile(r.road, 95).toFixed(1) },
    pageStringifyOfListMs: +percentile([...r.stringify].sort((a, b) => a - b), 50).toFixed(1),
  };
  console.log(JSON.stringify(result));
  fs.mkdirSync(path.dirname(out), { recursive: true });
  fs.writeFileSync(out, `${JSON.stringify(result, null, 2)}\n`);
} finally {
  await app.close();
  fs.rmSync(root, { recursive: true, force: true });
}
