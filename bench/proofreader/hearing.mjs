// A generated hearing for the proofreader's end-to-end runs and benchmarks: four channel files
// (a tone per channel, switched on and off in turns so the lanes differ), their mix, a word list
// of whisperx words spread over the recording, and a project root whose database holds it.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

const SPEAKERS = ["SPEAKER_00", "SPEAKER_01", "SPEAKER_02", "SPEAKER_03"];
const VOCAB = ["the", "witness", "said", "that", "on", "morning", "of", "March", "she", "saw", "defendant", "near", "station", "your", "honour", "objection", "sustained", "counsel", "please", "continue"];

/** Channel files and their mix, `seconds` long, low rate so a 3-hour file is made quickly. */
export function makeAudio(dir, seconds) {
  fs.mkdirSync(dir, { recursive: true });
  const channelPaths = [];
  for (let k = 0; k < 4; k++) {
    const out = path.join(dir, `ch${k}.mp3`);
    // Each channel speaks for 20 s out of every 80 s, in turn.
    const expr = `0.4*sin(2*PI*${220 * (k + 1)}*t)*between(mod(t\\,80)\\,${20 * k}\\,${20 * k + 20})`;
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", `aevalsrc=${expr}:s=8000:d=${seconds}`, "-ac", "1", "-b:a", "16k", out], { stdio: ["ignore", "inherit", "inherit"] });
    channelPaths.push(out);
  }
  const mix = path.join(dir, "mix.mp3");
  execFileSync("ffmpeg", ["-v", "error", "-y", ...channelPaths.flatMap((p) => ["-i", p]), "-filter_complex", "amix=inputs=4:normalize=0", "-ac", "1", "-ar", "8000", "-b:a", "16k", mix], { stdio: ["ignore", "inherit", "inherit"] });
  return { channelPaths, mix };
}

/** `count` words over `seconds`, speakers and channels following the turns of makeAudio. */
export function makeWords(count, seconds) {
  const words = [];
  const step = seconds / count;
  for (let i = 0; i < count; i++) {
    const start = Math.round(i * step * 1000) / 1000;
    const end = Math.round((i * step + step * 0.8) * 1000) / 1000;
    const ch = Math.floor((start % 80) / 20);
    words.push({ word: VOCAB[(i * 7) % VOCAB.length], start, end, speaker: SPEAKERS[ch], channel: ch, confidence: 0.9, tokenOrigin: "whisperx" });
  }
  return words;
}

/** A project root (the program finds its database from its working folder) with one transcript. */
export function makeProjectRoot(root, { id = "t1", filename = "hearing.mp3", seconds, words, audio, invokeBin }) {
  fs.mkdirSync(path.join(root, "prisma"), { recursive: true });
  fs.writeFileSync(path.join(root, "package.json"), "{}");
  fs.writeFileSync(path.join(root, "pnpm-workspace.yaml"), "packages: []\n");
  execFileSync(invokeBin, ["get_all_transcripts"], { cwd: root, env: { ...process.env, HOME: root }, stdio: "ignore" });
  const wordsFile = path.join(root, "words.json");
  fs.writeFileSync(wordsFile, JSON.stringify(words));
  const text = words.map((w) => w.word).join(" ");
  const textFile = path.join(root, "text.txt");
  fs.writeFileSync(textFile, text);
  const channelFiles = JSON.stringify({ allMixPath: audio.mix, channelPaths: audio.channelPaths });
  const config = JSON.stringify(audio.channelPaths.map((p, i) => ({ index: i, label: `Channel ${i + 1}`, path: p, enabled: true, volume: 1 })));
  const q = (s) => `'${s.replaceAll("'", "''")}'`;
  const db = path.join(root, "prisma", "qeb.db");
  execFileSync("sqlite3", [
    "-cmd",
    ".timeout 5000",
    db,
    `INSERT INTO simple_transcripts (id, filename, status, created_at, duration, file_url, raw_json, full_text, rendered_text, word_count_initial, word_count_final, channel_files, channel_config, notes_json, case_title)
     VALUES (${q(id)}, ${q(filename)}, 'COMPLETED', '2026-03-05T09:00:00+00:00', ${seconds}, ${q(audio.mix)},
       CAST(readfile(${q(wordsFile)}) AS TEXT), CAST(readfile(${q(textFile)}) AS TEXT), CAST(readfile(${q(textFile)}) AS TEXT),
       ${words.length}, ${words.length}, ${q(channelFiles)}, ${q(config)}, '{"proofreaderSummary":"kept"}', 'R v Example');`,
  ]);
  return db;
}

export function sql(db, query) {
  // The program may be writing at that moment: wait for its lock rather than fail.
  return execFileSync("sqlite3", ["-cmd", ".timeout 5000", "-json", db, query], { maxBuffer: 256 * 1024 * 1024 }).toString();
}

/** The program's process of a run (the one serving files on `fileServerPort`), or null. */
export function appPid(fileServerPort) {
  for (const d of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const cmd = fs.readFileSync(`/proc/${d}/cmdline`, "utf8").split("\0");
      if (cmd.includes(`--file-server-port=${fileServerPort}`) && !cmd[0].includes("WebKit")) return Number(d);
    } catch {
      // gone meanwhile
    }
  }
  return null;
}
