// The transcripts list page over an archive of 200 hearings (about 1.3 MB of word data each):
//  - first paint: from navigating to "/transcripts" until the 200 rows are drawn;
//  - CPU: the program's processes (native, web and network), summed from /proc over a minute
//    with the page open, as a share of one core;
//  - the same minute with the full-record read (`get_all_transcripts`, what a refresh that reads
//    every column would send) added every 3 seconds, for comparison.
// Options: --seconds N (default 60), --rows N (default 200).
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { startApp } from "../../e2e/lib/app.js";
import { cpuTicks, descendants } from "../support/processes.mjs";

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const SECONDS = arg("seconds", 60);
const ROWS = arg("rows", 200);
const WORD_BYTES = 1.3e6;
const TICKS = Number(execFileSync("getconf", ["CLK_TCK"]).toString()) || 100;

function makeArchive() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "qeb-bench-list-"));
  fs.writeFileSync(path.join(root, "package.json"), "{}");
  fs.writeFileSync(path.join(root, "pnpm-workspace.yaml"), "packages: []\n");
  fs.mkdirSync(path.join(root, "prisma"));
  execFileSync(process.env.QEB_INVOKE, ["get_all_transcripts"], { cwd: root, env: { ...process.env, HOME: root } });
  const words = [];
  let size = 2;
  for (let i = 0; size < WORD_BYTES; i++) {
    const w = { word: i % 7 ? "testimony" : "Objection", start: +(i * 0.41).toFixed(2), end: +(i * 0.41 + 0.33).toFixed(2), speaker: i % 50 < 25 ? "SPEAKER_00" : "SPEAKER_01", score: 0.91 };
    size += JSON.stringify(w).length + 1;
    words.push(w);
  }
  const wordsFile = path.join(root, "words.json");
  fs.writeFileSync(wordsFile, JSON.stringify(words));
  const text = words.map((w) => w.word).join(" ");
  fs.writeFileSync(path.join(root, "text.txt"), text);
  const steps = JSON.stringify([{ stepId: "save-transcript", success: true, executionTime: 812 }]);
  execFileSync("sqlite3", [
    path.join(root, "prisma", "qeb.db"),
    `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ${ROWS})
     INSERT INTO simple_transcripts (id, filename, status, created_at, duration, file_url, raw_json, full_text, rendered_text,
       word_count_initial, word_count_final, step_results, total_ai_cost_usd)
     SELECT 'hearing-' || i, 'hearing-' || i || '.mp3', 'COMPLETED', printf('2024-05-01T10:%02d:%02d+00:00', i / 60, i % 60), 10800.0,
       '/archive/hearing-' || i || '.mp3', CAST(readfile('${wordsFile}') AS TEXT), CAST(readfile('${path.join(root, "text.txt")}') AS TEXT),
       CAST(readfile('${path.join(root, "text.txt")}') AS TEXT), ${words.length}, ${words.length}, '${steps}', 1.25 FROM n;`,
  ]);
  return root;
}

// The program (found by its executable) and everything it started: web and network processes.
function programPids() {
  const bin = fs.realpathSync(process.env.QEB_BIN);
  const roots = fs.readdirSync("/proc").filter((e) => {
    if (!/^\d+$/.test(e)) return false;
    try {
      return fs.readlinkSync(`/proc/${e}/exe`) === bin;
    } catch {
      return false;
    }
  });
  return roots.flatMap((r) => [Number(r), ...descendants(Number(r))]);
}

async function measureMinute(label) {
  const start = cpuTicks(programPids());
  const t0 = Date.now();
  await new Promise((r) => setTimeout(r, SECONDS * 1000));
  const seconds = (Date.now() - t0) / 1000;
  const end = cpuTicks(programPids());
  let used = 0;
  const each = [];
  for (const [pid, t] of end) {
    const d = t - (start.get(pid) ?? 0);
    used += d;
    each.push(`${fs.readFileSync(`/proc/${pid}/comm`, "utf8").trim()} ${(d / TICKS).toFixed(2)} s`);
  }
  const cpu = used / TICKS;
  console.log(`${label}: ${cpu.toFixed(2)} s CPU in ${seconds.toFixed(0)} s = ${((100 * cpu) / seconds).toFixed(2)} % of one core (${each.join(", ")})`);
  return cpu / seconds;
}

const root = makeArchive();
const dbMb = fs.statSync(path.join(root, "prisma", "qeb.db")).size / 1e6;
console.log(`archive: ${ROWS} transcripts, database ${dbMb.toFixed(0)} MB`);
const cwd = process.cwd();
process.chdir(root);
const app = await startApp({ args: [] });
process.chdir(cwd);
try {
  const browser = app.browser;
  // The first open after the start (the start screen, then the list; the first list read also
  // builds the list's index once for a database that has none).
  await browser.waitUntil(
    () => browser.execute((rows) => document.querySelectorAll("tbody tr[data-testid^='row-']").length >= rows, ROWS),
    { timeout: 120_000, interval: 50, timeoutMsg: "the list never showed every row" },
  );
  const coldMs = await browser.execute(() => performance.now());
  console.log(`list shown ${coldMs.toFixed(0)} ms after the page started loading (start screen included)`);
  await new Promise((r) => setTimeout(r, 3000));

  // First paint: from a navigation to the list to the frame that shows all its rows.
  await browser.execute(() => window.history.pushState({}, "", "/recipes"));
  await browser.execute(() => window.dispatchEvent(new PopStateEvent("popstate")));
  await new Promise((r) => setTimeout(r, 1000));
  const paint = await browser.executeAsync((rows, done) => {
    const t0 = performance.now();
    let first = 0;
    let reply = 0;
    window.history.pushState({}, "", "/transcripts");
    window.dispatchEvent(new PopStateEvent("popstate"));
    window.__QEB__.invoke("get_transcript_list", { knownVersion: null }).then(() => (reply = performance.now() - t0));
    const check = () => {
      const drawn = document.querySelectorAll("tbody tr[data-testid^='row-']").length;
      if (!first && drawn > 0) first = performance.now() - t0;
      if (drawn >= rows) requestAnimationFrame(() => done({ first, all: performance.now() - t0, reply }));
      else requestAnimationFrame(check);
    };
    check();
  }, ROWS);
  // The frame in which rows first show (checked once per frame, so this is that frame's paint).
  const paintMs = paint.first;
  console.log(`first paint of the list: ${paint.first.toFixed(0)} ms after navigation; every row drawn after ${paint.all.toFixed(0)} ms (a list read sent with the navigation answered after ${paint.reply.toFixed(0)} ms)`);
  // The drawing alone: reversing the order redraws every row without asking the store.
  const redrawMs = await browser.executeAsync((done) => {
    const t0 = performance.now();
    const first = document.querySelector("tbody tr[data-testid^='row-']")?.getAttribute("data-testid");
    document.querySelector("button[aria-label='Descending'], button[aria-label='Ascending']").click();
    const check = () => {
      if (document.querySelector("tbody tr[data-testid^='row-']")?.getAttribute("data-testid") !== first) {
        requestAnimationFrame(() => done(performance.now() - t0));
      } else requestAnimationFrame(check);
    };
    check();
  });
  console.log(`redrawing every row (order reversed): ${redrawMs.toFixed(0)} ms`);

  // The page settles after its first drawing (layout, fonts, compiling) before the minute starts.
  await new Promise((r) => setTimeout(r, 10_000));
  if (process.argv.includes("--versions")) {
    const versions = await browser.executeAsync((done) => {
      const out = [];
      const step = () =>
        (() => { const t = performance.now(); return window.__QEB__.invoke(out.length % 2 ? "get_all_transcripts" : "get_transcript_list", out.length % 2 ? {} : { knownVersion: "x" }).catch((e) => ({ version: "failed: " + String(e).slice(0, 120) })).then((r) => [r, performance.now() - t]); })().then(([r, ms]) => {
          out.push(`${r.version ?? "settings"} (${ms.toFixed(0)} ms)`);
          if (out.length < 5) setTimeout(step, 1000);
          else done(out);
        });
      step();
    });
    console.log("store versions a second apart:", versions.join(" "));
  }
  if (process.argv.includes("--idle-check")) {
    console.log(
      "running animations:",
      await browser.execute(() =>
        document.getAnimations().map((a) => `${a.animationName ?? a.transitionProperty ?? "?"} on ${a.effect?.target?.tagName}.${String(a.effect?.target?.getAttribute?.("class") ?? "").slice(0, 80)}`),
      ),
    );
    await measureMinute("as is");
    await browser.execute(() => {
      const st = document.createElement("style");
      st.textContent = "*, *::before, *::after { animation: none !important; transition: none !important; }";
      document.head.appendChild(st);
    });
    await measureMinute("animations off");
    await browser.execute(() => window.history.pushState({}, "", "/recipes"));
    await browser.execute(() => window.dispatchEvent(new PopStateEvent("popstate")));
    await measureMinute("another page");
  }
  const own = await measureMinute("list page open (summary read + store version)");

  await browser.execute(() => {
    window.__benchFull = setInterval(() => void window.__QEB__.invoke("get_all_transcripts", {}), 3000);
  });
  const full = await measureMinute("list page open + full-record read every 3 s");
  // The page can be too busy parsing those replies to answer the driver.
  await browser.execute(() => clearInterval(window.__benchFull)).catch(() => console.log("(the page did not answer the driver while reading every record)"));
  console.log(`goal: ≤ 5 % of one core (${own <= 0.05 ? "met" : "missed"}), first paint ≤ 500 ms (${paintMs <= 500 ? "met" : "missed"}); full-record read ${(full / Math.max(own, 1e-6)).toFixed(0)}× the CPU`);
} finally {
  await app.close();
  fs.rmSync(root, { recursive: true, force: true });
}
