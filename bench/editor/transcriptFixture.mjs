// A throwaway project root (so the program's database is private to one run) and generated
// hearing transcripts stored in it with sqlite3.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

/** Makes a project root and makes it the working folder (the program inherits it). */
export function useTempProjectRoot() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "qeb-editor-root-"));
  fs.writeFileSync(path.join(root, "package.json"), "{}\n");
  fs.writeFileSync(path.join(root, "pnpm-workspace.yaml"), "packages: []\n");
  fs.mkdirSync(path.join(root, "prisma"));
  const before = process.cwd();
  process.chdir(root);
  return {
    root,
    db: path.join(root, "prisma", "qeb.db"),
    remove() {
      process.chdir(before);
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
}

/** Words of a hearing: speakers taking turns in runs of 4–40 words on four recorder channels. */
export function hearingWords(count, seed = 1) {
  let s = seed;
  const rnd = () => ((s = (s * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
  const vocab = ["the", "witness", "said", "that", "on", "Tuesday", "evening", "she", "was", "at", "home", "counsel", "objection", "sustained", "your", "honour", "I", "did", "not", "see", "him", "car", "outside", "around", "nine", "o'clock", "please", "answer", "question", "yes", "no"];
  const speakers = ["JUDGE", "SPEAKER_01", "SPEAKER_02", "SPEAKER_03", "CLERK"];
  const words = [];
  let t = 0.5;
  while (words.length < count) {
    const who = Math.floor(rnd() * speakers.length);
    const run = 4 + Math.floor(rnd() * 36);
    for (let i = 0; i < run && words.length < count; i++) {
      const word = vocab[Math.floor(rnd() * vocab.length)];
      const d = 0.12 + word.length * 0.04 + rnd() * 0.05;
      words.push({ word, start: +t.toFixed(3), end: +(t + d).toFixed(3), speaker: speakers[who], confidence: +(0.5 + rnd() * 0.5).toFixed(2), channel: who % 4, tokenOrigin: "whisperx" });
      t += d + 0.04 + rnd() * 0.05;
    }
    t += 0.3 + rnd();
  }
  return words;
}

/** Stores a transcript row holding the words; the table must exist (the program makes it). */
export function storeTranscript(db, id, words) {
  const file = path.join(path.dirname(db), `${id}.json`);
  fs.writeFileSync(file, JSON.stringify(words));
  const q = (v) => `'${String(v).replace(/'/g, "''")}'`;
  execFileSync("sqlite3", [
    db,
    `INSERT INTO simple_transcripts (id, filename, status, created_at, raw_json) VALUES (${q(id)}, ${q(`${id}.mp3`)}, 'COMPLETED', ${q(new Date().toISOString())}, CAST(readfile(${q(file)}) AS TEXT));`,
  ]);
  fs.rmSync(file);
}

export function storedWords(db, id) {
  const out = execFileSync("sqlite3", [db, `SELECT raw_json FROM simple_transcripts WHERE id = '${id.replace(/'/g, "''")}';`], { maxBuffer: 256 * 1024 * 1024 }).toString();
  return JSON.parse(out);
}

/** Opens the test page of the editor over a stored transcript and waits until it is usable. */
export async function openEditor(browser, id, timeout = 60_000) {
  await browser.url(await browser.execute((p) => new URL(p, location.href).href, `/__test/editor?id=${encodeURIComponent(id)}`));
  await browser.waitUntil(() => browser.execute(() => window.__qebEditorProbe?.interactiveMs != null), { timeout, timeoutMsg: "the editor did not open" });
  return browser.execute(() => window.__qebEditorProbe);
}

/** Puts the caret at a character offset of a block's text (the block's editor must be mounted). */
export async function placeCaret(browser, blockIndex, wordIndex, offsetInWord) {
  const ok = await browser.execute(
    (b, wi, off) => {
      const ce = document.querySelector(`[data-proofreader-plain-transcript][data-proofreader-block-index="${b}"] .lex-segment-ce`);
      const span = ce?.querySelectorAll("[data-lexical-text]")[wi];
      if (!ce || !span) return false;
      ce.focus();
      const text = span.firstChild;
      const range = document.createRange();
      range.setStart(text, Math.min(off, text.length));
      range.collapse(true);
      const sel = window.getSelection();
      sel.removeAllRanges();
      sel.addRange(range);
      return true;
    },
    blockIndex,
    wordIndex,
    offsetInWord,
  );
  if (!ok) throw new Error(`no word ${wordIndex} in block ${blockIndex}`);
  await browser.pause(60);
}

/** The first keystroke after the caret is placed, again and again: a click on the third word of
 *  each block given (a real pointer click, as a reviewer places the caret), one key `keyAfterMs`
 *  later, then a pause that lets the typing commit. `reset` and `read` run in the page: they clear
 *  and return its list of keystroke latencies; the first entry after each key is its latency. */
export async function firstKeystrokes(browser, blockIndices, { reset, read, keyAfterMs = 60, settleMs = 900 }) {
  const out = [];
  for (const b of blockIndices) {
    const word = await browser.$(`[data-proofreader-plain-transcript][data-proofreader-block-index="${b}"] [data-lexical-text]:nth-of-type(3)`);
    if (!(await word.isExisting())) continue;
    // In the middle of the window, clear of the page's sticky bars.
    await browser.execute((el) => el.scrollIntoView({ block: "center" }), word);
    await browser.pause(200);
    await word.click();
    await browser.pause(keyAfterMs);
    await browser.execute(reset);
    await browser.keys(["a"]);
    await browser.pause(settleMs);
    const [ms] = await browser.execute(read);
    if (typeof ms === "number") out.push(ms);
  }
  return out;
}

/** p50/p95/p99 and the count of a list of milliseconds, to a tenth. */
export const spread = (xs) => ({ p50: +percentile(xs, 50).toFixed(1), p95: +percentile(xs, 95).toFixed(1), p99: +percentile(xs, 99).toFixed(1), n: xs.length });

/** Longest frame gap and gaps over 50 ms among the frames in the `ms` after frame `from`. */
export function framesAfter(gaps, from, ms) {
  const after = [];
  for (let i = from, t = 0; i < gaps.length && t < ms; i++) {
    after.push(gaps[i]);
    t += gaps[i];
  }
  return { seconds: ms / 1000, frames: after.length, longestFrameGapMs: after.length ? +Math.max(...after).toFixed(1) : null, frameGapsOver50Ms: after.filter((g) => g > 50).length };
}

/** One field (kB) of /proc/<pid>/smaps_rollup: "Rss", "Pss" (shared pages divided among the
 *  processes that map them, the fair share of a process), "Anonymous"; null when unreadable. */
export function memoryFieldKb(pid, field) {
  try {
    const m = new RegExp(`^${field}:\\s+(\\d+)`, "m").exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"));
    return m ? Number(m[1]) : null;
  } catch {
    return null;
  }
}

/** Resident memory (kB) of the web content processes started under the program of this run;
 *  `field` as for memoryFieldKb. */
export function webProcessRssKb(fileServerPort, field = "Rss") {
  const procs = fs.readdirSync("/proc").filter((d) => /^\d+$/.test(d));
  const info = new Map();
  for (const pid of procs) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8").replace(/\0/g, " ");
      info.set(Number(pid), { ppid, cmd });
    } catch {
      // gone meanwhile
    }
  }
  const app = [...info].find(([, v]) => v.cmd.includes(`--file-server-port=${fileServerPort}`))?.[0];
  if (!app) return null;
  const under = (pid) => {
    for (let p = pid, n = 0; p > 1 && n < 20; p = info.get(p)?.ppid ?? 0, n++) if (p === app) return true;
    return false;
  };
  let total = 0;
  for (const [pid, v] of info) {
    if (!v.cmd.includes("WebKitWebProcess") || !under(pid)) continue;
    total += memoryFieldKb(pid, field) ?? 0;
  }
  return total;
}

export const percentile = (xs, p) => {
  if (xs.length === 0) return NaN;
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.ceil((p / 100) * s.length) - 1)];
};
