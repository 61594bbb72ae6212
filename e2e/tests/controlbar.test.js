// The proofreader's control bar in the real program over a stored 4-channel hearing whose
// recording start and saved volume analysis are known: the overview with the transcript's window,
// the saved levels and the wall-clock span; the live level while playing; the chip back to where
// a jump began; and the menu of a range dragged on the waveform (zoom to it, the channel volume
// steps, play it in the range preview, transcribe it again through the fake AI service).
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { sql } from "../../bench/proofreader/hearing.mjs";
import { savePageShot } from "../lib/app.js";
import { openHearingWithFakeAi, row } from "../lib/proofreader.js";

const SECONDS = 120;
const BAR = "[data-app-proofreader-control-bar]";
const COMPOSITE = `${BAR} [data-composite-waveform]`;
// Saved levels: channel k loudest in its own 20 s turn of every 80 s (as the hearing's tones).
const VOLUME_DATA = [0, 1, 2, 3].map((ch) => ({ ch, rms: Array.from({ length: 24 }, (_, i) => (Math.floor(((i * 5) % 80) / 20) === ch ? 0.3 : 0.02)) }));

const menuItem = (browser, label) => browser.$(`//*[@data-waveform-menu]//*[@role="menuitem" and normalize-space()="${label}"]`);
const storedVolumes = (db) => JSON.parse(row(db).channel_config).map((e) => e.volume);
const near = (a, b, tol = 1e-6) => Math.abs(a - b) <= tol;

/** Drags across the bar's composite from fraction a to fraction b of its width. */
async function dragOnComposite(browser, a, b) {
  const r = await browser.execute((sel) => {
    const box = document.querySelector(sel).getBoundingClientRect();
    return { left: box.left, width: box.width, y: Math.round(box.top + box.height / 2) };
  }, COMPOSITE);
  const x = (f) => Math.round(r.left + f * r.width);
  await browser
    .action("pointer")
    .move({ x: x(a), y: r.y, origin: "viewport" })
    .down()
    .move({ x: Math.round((x(a) + x(b)) / 2), y: r.y, origin: "viewport", duration: 50 })
    .move({ x: x(b), y: r.y, origin: "viewport", duration: 50 })
    .up()
    .perform();
  await (await browser.$("[data-waveform-menu]")).waitForExist({ timeout: 5000, timeoutMsg: "no menu after the drag" });
  // The menu's header: the range in the position format.
  const header = await browser.execute(() => document.querySelector("[data-waveform-menu]").firstElementChild.textContent);
  return header.split(" – ").map(seconds);
}

/** Seconds of "HH:MM:SS.mmm". */
const seconds = (text) => text.trim().split(":").reduce((s, v) => s * 60 + Number(v), 0);

const shared = (browser) =>
  browser.execute(() => {
    const box = document.querySelector("[data-overview-window]");
    return {
      position: document.querySelector('[data-testid="control-bar-position"]').textContent,
      window: box ? { left: parseFloat(box.style.left), width: parseFloat(box.style.width) } : null,
    };
  });

describe("control bar over a stored 4-channel hearing", () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "qeb-e2e-bar-"));
  let db;
  let ai;
  let app;
  before(async () => {
    ({ db, ai, app } = await openHearingWithFakeAi(root, {
      seconds: SECONDS,
      wordCount: 300,
      scope: "e2e-bar",
      env: { TZ: "UTC" },
      prepare: (d) =>
        sql(d, `UPDATE simple_transcripts SET scheduled_start_at = '2026-03-05T09:30:00.000Z', channel_volume_data = '${JSON.stringify(VOLUME_DATA)}' WHERE id = 't1'`),
    }));
  });
  after(async () => {
    await app?.close();
    await ai?.stop();
    fs.rmSync(root, { recursive: true, force: true });
  });

  it("shows the overview with the transcript's window, the saved levels and the recording's wall-clock span", async () => {
    const { browser } = app;
    await browser.waitUntil(() => browser.execute(() => !!document.querySelector("[data-overview-window]")), {
      timeout: 15_000,
      timeoutMsg: "the overview shows no window of the transcript",
    });
    const seen = await browser.execute((bar) => {
      const el = document.querySelector(bar);
      const canvas = el.querySelector("[data-control-bar-overview] canvas");
      return {
        canvas: canvas ? { w: canvas.getBoundingClientRect().width, h: canvas.getBoundingClientRect().height } : null,
        levels: [...el.querySelectorAll("[data-saved-levels] > span")].map((s) => parseFloat(s.style.height)),
        span: el.querySelector("[data-recording-span]")?.textContent ?? "",
        position: el.querySelector('[data-testid="control-bar-position"]').textContent,
      };
    }, BAR);
    console.log(`overview: ${JSON.stringify(seen)}`);
    assert.equal(seen.canvas.h, 20);
    assert.ok(seen.canvas.w > 600, `overview ${seen.canvas.w} px wide`);
    // At 0 s channel 1 speaks: its saved level is the highest.
    assert.equal(seen.levels.length, 4);
    assert.equal(Math.max(...seen.levels), seen.levels[0]);
    assert.match(seen.span, /^(5 Mar 2026|Mar 5, 2026) · 09:30:00\.000–09:32:00\.\d{3}$/);
    assert.match(seen.position, /· 09:30:00\.000→09:32:00\.\d{3}$/);
    const { window } = await shared(browser);
    assert.ok(window.width < 100 && window.left >= 0, JSON.stringify(window));
    // The strip draws the file's stored peaks in slate ("#64748b"): the rows and columns they cover.
    const drawn = await browser.execute(() => {
      const c = document.querySelector("[data-control-bar-overview] canvas");
      const { data, width, height } = c.getContext("2d").getImageData(0, 0, c.width, c.height);
      const rows = new Set();
      const cols = new Set();
      for (let y = 0; y < height; y++)
        for (let x = 0; x < width; x++) {
          const i = (y * width + x) * 4;
          if (Math.abs(data[i] - 0x64) < 12 && Math.abs(data[i + 1] - 0x74) < 12 && Math.abs(data[i + 2] - 0x8b) < 12) {
            rows.add(y);
            cols.add(x);
          }
        }
      return { rows: rows.size, cols: cols.size, width, height };
    });
    console.log(`overview wave: ${JSON.stringify(drawn)}`);
    assert.ok(drawn.cols > drawn.width * 0.9 && drawn.rows >= drawn.height * 0.2, JSON.stringify(drawn));
    await savePageShot(browser, "controlbar-overview");
  });

  it("the live level moves while playing; the chip returns to where a jump began and a right click dismisses it", async () => {
    const { browser } = app;
    await browser.execute((bar) => document.querySelector(`${bar} button[aria-label="Play"]`).click(), BAR);
    let loudest = 0;
    await browser.waitUntil(
      async () => {
        loudest = Math.max(loudest, await browser.execute(() => Number(document.querySelector("[data-level-chip]").dataset.level)));
        return loudest > 0.05;
      },
      { timeout: 10_000, interval: 50, timeoutMsg: `the level stayed at ${loudest}` },
    );
    console.log(`loudest level while playing: ${loudest}`);
    await browser.execute((bar) => document.querySelector(`${bar} button[aria-label="Pause"]`).click(), BAR);
    await browser.waitUntil(() => browser.execute(() => Number(document.querySelector("[data-level-chip]").dataset.level) === 0), {
      timeout: 5000,
      timeoutMsg: "the level did not fall back after pausing",
    });

    const from = (await shared(browser)).position.slice(0, 12);
    // A click at three quarters of the overview jumps to 90 s.
    const r = await browser.execute(() => {
      const b = document.querySelector('[data-testid="control-bar-overview"]').getBoundingClientRect();
      return { x: Math.round(b.left + b.width * 0.75), y: Math.round(b.top + b.height / 2) };
    });
    await browser.action("pointer").move({ x: r.x, y: r.y, origin: "viewport" }).down().up().perform();
    const chip = await browser.$("[data-jump-origin-chip]");
    await chip.waitForExist({ timeout: 5000, timeoutMsg: "no chip after the jump" });
    assert.equal(await chip.getText(), `↩ ${from}`);
    assert.match((await shared(browser)).position, /^00:01:(29|30)/);
    await savePageShot(browser, "controlbar-jump");
    await chip.click();
    await browser.waitUntil(async () => (await shared(browser)).position.startsWith(from), { timeout: 5000, timeoutMsg: "the chip did not return" });
    // The chip now leads back to the place just left; a right click forgets it.
    await browser.waitUntil(async () => /^↩ 00:01:(29|30)/.test(await chip.getText()), { timeout: 5000 });
    await chip.click({ button: "right" });
    await chip.waitForExist({ reverse: true, timeout: 5000, timeoutMsg: "the chip stayed after a right click" });
  });

  it("a range dragged on the waveform opens its menu; Zoom to this narrows the window to it", async () => {
    const { browser } = app;
    const before = await shared(browser);
    const [a, b] = await dragOnComposite(browser, 0.2, 0.8);
    const items = await browser.execute(() => [...document.querySelectorAll("[data-waveform-menu] [role=menuitem]")].map((e) => e.textContent.trim()));
    assert.deepEqual(items, ["Re-transcribe selected", "Play from start", "Zoom to this", "Channel 1 +10%", "Channel 1 -10%", "All enabled +10%", "All enabled -10%"]);
    const menuText = await browser.execute(() => document.querySelector("[data-waveform-menu]").textContent);
    assert.match(menuText, /Zoom to thisVolume \+\/-10%Channel 1 \+10%/);
    await savePageShot(browser, "controlbar-menu");
    await (await menuItem(browser, "Zoom to this")).click();
    await (await browser.$("[data-waveform-menu]")).waitForExist({ reverse: true, timeout: 5000 });
    // The window is the range (once the transcript has scrolled there, too).
    await sleep(3000);
    const after = await shared(browser);
    console.log(`range ${a}–${b} s; window before ${JSON.stringify(before.window)}, after ${JSON.stringify(after.window)}; ${after.position}`);
    assert.ok(b - a > 2, `a range of ${b - a} s`);
    assert.ok(Math.abs(after.window.left - (a / SECONDS) * 100) < 0.5, `window starts at ${after.window.left} %`);
    assert.ok(Math.abs(after.window.width - ((b - a) / SECONDS) * 100) < 0.5, `window ${after.window.width} % wide`);
    assert.ok(Math.abs(seconds(after.position.slice(0, 12)) - a) < 0.01, after.position);
  });

  it("the volume steps change the selected channel's and every enabled channel's stored and heard volume", async () => {
    const { browser } = app;
    const faders = () => browser.execute(() => [...document.querySelectorAll("[data-fader-strip] input[type=range]")].map((f) => Number(f.value)));
    await dragOnComposite(browser, 0.5, 0.6);
    await (await menuItem(browser, "Channel 1 -10%")).click();
    await browser.waitUntil(() => near(storedVolumes(db)[0], 0.9), { timeout: 10_000, timeoutMsg: "channel 1's volume was not stored" });
    assert.deepEqual(storedVolumes(db).slice(1), [1, 1, 1]);
    await dragOnComposite(browser, 0.5, 0.6);
    await (await menuItem(browser, "All enabled -10%")).click();
    await browser.waitUntil(() => near(storedVolumes(db)[1], 0.9), { timeout: 10_000, timeoutMsg: "the enabled channels' volumes were not stored" });
    const stored = storedVolumes(db);
    assert.ok(near(stored[0], 0.8) && stored.slice(1).every((v) => near(v, 0.9)), JSON.stringify(stored));
    // The mixer's faders (what the channels play at) show the same.
    const shownVolumes = await faders();
    assert.equal(shownVolumes.length, 4);
    assert.ok(shownVolumes.every((v, i) => near(v, stored[i], 0.001)), `${JSON.stringify(shownVolumes)} vs ${JSON.stringify(stored)}`);
  });

  it("Play from start plays the range in the preview, which stops by itself and leaves the page's playhead", async () => {
    const { browser } = app;
    // About 3 s of the recording, wherever the waveform's window is.
    const { window } = await shared(browser);
    const shown = window ? (window.width / 100) * SECONDS : SECONDS;
    const [a, b] = await dragOnComposite(browser, 0.1, 0.1 + 3 / shown);
    assert.ok(b - a > 2 && b - a < 4, `a range of ${b - a} s`);
    const position = (await shared(browser)).position;
    await (await menuItem(browser, "Play from start")).click();
    const dialog = await browser.$('[role="dialog"][aria-label="Selection audio preview"]');
    await dialog.waitForExist({ timeout: 5000, timeoutMsg: "no preview" });
    await browser.execute(() => {
      const w = { furthest: 0, playing: false, stopped: false };
      window.__barPreview = w;
      const tick = () => {
        const elapsed = document.querySelector("[data-preview-elapsed]")?.textContent ?? "0:00.00";
        const [m, s] = elapsed.split(":");
        const t = Number(m) * 60 + Number(s);
        const playing = !!document.querySelector('[aria-label="Pause preview"]');
        w.furthest = Math.max(w.furthest, t);
        if (playing) w.playing = true;
        if (w.playing && !playing && t === 0) w.stopped = true;
        if (!w.stopped) requestAnimationFrame(tick);
      };
      tick();
    });
    await browser.waitUntil(() => browser.execute(() => window.__barPreview.stopped), { timeout: 10_000, interval: 100, timeoutMsg: "the preview did not play and stop" });
    const watch = await browser.execute(() => window.__barPreview);
    console.log(`bar preview: ${JSON.stringify(watch)}`);
    assert.ok(watch.furthest > (b - a) * 0.8, `the preview reached ${watch.furthest} s of ${b - a}`);
    assert.equal((await shared(browser)).position, position, "the preview moved the page's playhead");
    await savePageShot(browser, "controlbar-preview");
    await (await browser.$('[aria-label="Close preview"]')).click();
  });

  it("Re-transcribe selected transcribes the range again through the AI service", async () => {
    const { browser } = app;
    const [a, b] = await dragOnComposite(browser, 0.7, 0.9);
    await (await menuItem(browser, "Re-transcribe selected")).click();
    const toast = await browser.$('//*[@role="status" and .//*[normalize-space()="New transcription ready"]]');
    await toast.waitForExist({ timeout: 30_000, timeoutMsg: "no toast for the new transcription" });
    const alts = JSON.parse(row(db).selection_history_json ?? "[]");
    assert.equal(alts.length, 1);
    assert.equal(alts[0].source, "mix");
    assert.ok(Math.abs(alts[0].range.start - a) < 0.01 && Math.abs(alts[0].range.end - b) < 0.01, `${JSON.stringify(alts[0].range)} for ${a}–${b}`);
  });
});
