// Audio player benchmark in the real program: a 3-hour 4-channel recorder file opened on
// /audio-player/<id>, how long until its channels show, how soon the position runs after Play and
// after each of 20 seeks to random places while playing, and the web processes' resident memory
// while it plays (goals: first sound ≤ 500 ms, seek p95 ≤ 300 ms, web process ≤ 300 MB). Run
// under a virtual display.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { insertTranscript, makeEmptyProjectRoot, makeFourChannelTrm, startAppIn } from "../../e2e/lib/fixtures.js";
import { webProcessRssMb } from "../support/processes.mjs";

const HOURS3 = 3 * 3600;

function fixture(dir) {
  const f = (n) => path.join(dir, n);
  // Ten minutes, repeated to three hours: ADTS frames join end to end.
  makeFourChannelTrm(f("part.trm"), { seconds: 600, baseHz: 200, rate: 16000, bitrate: "96k" });
  fs.writeFileSync(f("REC3H.TRM"), Buffer.concat(Array(18).fill(fs.readFileSync(f("part.trm")))));
  return f("REC3H.TRM");
}

function projectRoot() {
  const root = makeEmptyProjectRoot("qeb-bench-player-");
  insertTranscript(root, "b-trm", "REC3H.TRM", HOURS3);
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

const dir = fs.mkdtempSync(path.join(os.tmpdir(), "qeb-bench-player-audio-"));
const root = projectRoot();
let app;
try {
  let t = Date.now();
  const trm = fixture(dir);
  console.log(`fixture: 3-hour 4-channel ADTS (${(fs.statSync(trm).size / 1e6).toFixed(0)} MB) made in ${((Date.now() - t) / 1000).toFixed(1)} s`);
  app = await startAppIn(root);
  const { browser } = app;
  const r = await app.invoke("update_transcript_file_url", { id: "b-trm", fileUrl: trm });
  if (!r.ok) throw new Error(JSON.stringify(r));
  console.log(`web processes before the page: ${webProcessRssMb().toFixed(0)} MB`);

  t = Date.now();
  await browser.url(await browser.execute(() => new URL("/audio-player/b-trm", location.href).href));
  await browser.waitUntil(() => browser.execute(() => document.querySelectorAll("[data-trm-channel]").length === 4), {
    timeout: 60_000,
    timeoutMsg: "the recorder file's channels did not show",
  });
  console.log(`open: four channels shown ${Date.now() - t} ms after navigation`);
  const play = await untilRunning(browser, "play");
  console.log(`first sound: the position ran on ${play ?? "never"} ms after Play (goal ≤ 500 ms)`);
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
  console.log(`seeks while playing, until the position runs on: ${seeks.map((s) => `${Math.round(s.at * HOURS3)} s → ${s.ms ?? "never"} ms`).join(", ")}`);
  console.log(`seek: median ${pct(0.5)} ms, p95 ${pct(0.95)} ms, max ${ms.at(-1)} ms over ${ms.length} seeks (goal p95 ≤ 300 ms)`);
  await new Promise((res) => setTimeout(res, 5000));
  console.log(`web processes while playing: ${webProcessRssMb().toFixed(0)} MB (goal ≤ 300 MB)`);
  console.log(`machine load average (1, 5, 15 min): ${os.loadavg().map((l) => l.toFixed(2)).join(", ")} on ${os.cpus().length} cores`);
  const error = await browser.execute(() => document.body.textContent.includes("Failed to load audio file"));
  if (error) console.log("the page showed \"Failed to load audio file\"");
} finally {
  await app?.close();
  fs.rmSync(dir, { recursive: true, force: true });
  fs.rmSync(root, { recursive: true, force: true });
}
