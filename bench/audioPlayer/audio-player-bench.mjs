// Audio player benchmark in the real program: a 3-hour 4-channel recorder file opened on
// /audio-player/<id>, how long until its channels show, how soon the position runs after Play and
// after each of 20 seeks to random places while playing, and the web processes' resident memory
// while it plays (goals: first sound ≤ 500 ms, seek p95 ≤ 300 ms, web process ≤ 300 MB); then the
// same first sound and seeks on a 10-minute one (short of the length cut into chunks). A seek that
// leaves the position short of its target counts as never. Run under a virtual display.
// PLAYER_BENCH_SMAPS=1 prints what the web process's memory is made of before the page and while
// it plays (bench/proofreader/smaps.mjs), to set beside the proofreader page's.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { insertTranscript, makeEmptyProjectRoot, makeFourChannelTrm, startAppIn } from "../../e2e/lib/fixtures.js";
import { formatBreakdown, smapsBreakdown } from "../proofreader/smaps.mjs";
import { webProcessMemoryMb, webProcessRssMb } from "../support/processes.mjs";

const HOURS3 = 3 * 3600;
const SHORT = 600;

const smaps = (label) => process.env.PLAYER_BENCH_SMAPS === "1" && console.log(formatBreakdown(label, smapsBreakdown()));
/** The web processes' proportional set and anonymous memory, in MB, as a line's ending. */
const shares = () => `; proportional set ${webProcessMemoryMb("Pss").toFixed(0)} MB, anonymous ${webProcessMemoryMb("Anonymous").toFixed(0)} MB`;

function fixtures(dir) {
  const f = (n) => path.join(dir, n);
  // Ten minutes, repeated to three hours: ADTS frames join end to end.
  makeFourChannelTrm(f("REC10M.TRM"), { seconds: SHORT, baseHz: 200, rate: 16000, bitrate: "96k" });
  fs.writeFileSync(f("REC3H.TRM"), Buffer.concat(Array(18).fill(fs.readFileSync(f("REC10M.TRM")))));
  return { long: f("REC3H.TRM"), short: f("REC10M.TRM") };
}

function projectRoot() {
  const root = makeEmptyProjectRoot("qeb-bench-player-");
  insertTranscript(root, "b-trm", "REC3H.TRM", HOURS3);
  insertTranscript(root, "b-short", "REC10M.TRM", SHORT);
  return root;
}

/** Clicks Play (or a spot on the progress bar) and times, inside the page, until the position runs on. */
function untilRunning(browser, action) {
  return browser.executeAsync((what, done) => {
    const time = () => Number(document.querySelector("[data-trm-time]").dataset.time);
    const t0 = performance.now();
    let target = 0;
    if (what === "play") document.querySelector("[data-play]").click();
    else {
      const bar = document.querySelector('[data-trm-player] [role="slider"]');
      const r = bar.getBoundingClientRect();
      // The event's position is whole pixels (about 10 s of the recording each): the target is
      // where that pixel seeks to, not the fraction asked for.
      const x = Math.round(r.left + r.width * what);
      target = (Number(bar.getAttribute("aria-valuemax")) * (x - r.left)) / r.width;
      bar.dispatchEvent(new MouseEvent("click", { bubbles: true, clientX: x, clientY: r.top + 1 }));
    }
    const start = time();
    const check = () => {
      const t = time();
      if (t > Math.max(start, target) + 0.02 && t < Math.max(start, target) + 5) done(Math.round(performance.now() - t0));
      else if (performance.now() - t0 > 15_000) done(null);
      else setTimeout(check, 2);
    };
    check();
  }, action);
}

/** Opens a recorder file's page and times its first sound and 20 seeks while playing. */
async function measure(browser, id, label, length) {
  const t = Date.now();
  await browser.url(await browser.execute((q) => new URL(q, location.href).href, `/audio-player/${id}`));
  await browser.waitUntil(() => browser.execute(() => document.querySelectorAll("[data-trm-channel]").length === 4), {
    timeout: 60_000,
    timeoutMsg: `the ${label} recorder file's channels did not show`,
  });
  console.log(`${label}: four channels shown ${Date.now() - t} ms after navigation`);
  const play = await untilRunning(browser, "play");
  console.log(`${label}: first sound: the position ran on ${play ?? "never"} ms after Play (goal ≤ 500 ms)`);
  await new Promise((res) => setTimeout(res, 3000));
  // The same 20 places every run (a fixed-seed generator), spread over the whole recording.
  let seed = 39;
  const next = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  const seeks = [];
  for (let i = 0; i < 20; i++) {
    const at = 0.02 + 0.96 * next();
    seeks.push({ at, ms: await untilRunning(browser, at) });
    await new Promise((res) => setTimeout(res, 400));
  }
  const ms = seeks.map((s) => s.ms ?? Infinity).sort((a, b) => a - b);
  const pct = (p) => ms[Math.min(ms.length - 1, Math.ceil(p * ms.length) - 1)];
  console.log(`${label}: seeks while playing, until the position runs on: ${seeks.map((s) => `${Math.round(s.at * length)} s → ${s.ms ?? "never"} ms`).join(", ")}`);
  console.log(`${label}: seek: median ${pct(0.5)} ms, p95 ${pct(0.95)} ms, max ${ms.at(-1)} ms over ${ms.length} seeks (goal p95 ≤ 300 ms)`);
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), "qeb-bench-player-audio-"));
const root = projectRoot();
let app;
try {
  const t = Date.now();
  const trm = fixtures(dir);
  console.log(`fixture: 3-hour 4-channel ADTS (${(fs.statSync(trm.long).size / 1e6).toFixed(0)} MB) made in ${((Date.now() - t) / 1000).toFixed(1)} s`);
  app = await startAppIn(root);
  const { browser } = app;
  for (const [id, file] of [["b-trm", trm.long], ["b-short", trm.short]]) {
    const r = await app.invoke("update_transcript_file_url", { id, fileUrl: file });
    if (!r.ok) throw new Error(JSON.stringify(r));
  }
  console.log(`web processes before the page: ${webProcessRssMb().toFixed(0)} MB${shares()}`);
  smaps("before the page");

  await measure(browser, "b-trm", "3 hours", HOURS3);
  await new Promise((res) => setTimeout(res, 5000));
  console.log(`web processes while playing: ${webProcessRssMb().toFixed(0)} MB (goal ≤ 300 MB)${shares()}`);
  smaps("3 hours, playing");
  const error = () => browser.execute(() => document.body.textContent.includes("Failed to load audio file"));
  if (await error()) console.log("the page showed \"Failed to load audio file\" (3 hours)");

  await measure(browser, "b-short", "10 minutes", SHORT);
  if (await error()) console.log("the page showed \"Failed to load audio file\" (10 minutes)");
  console.log(`machine load average (1, 5, 15 min): ${os.loadavg().map((l) => l.toFixed(2)).join(", ")} on ${os.cpus().length} cores`);
} finally {
  await app?.close();
  fs.rmSync(dir, { recursive: true, force: true });
  fs.rmSync(root, { recursive: true, force: true });
}
