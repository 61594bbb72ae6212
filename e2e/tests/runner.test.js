// The recipe runner and the subtitle import in the real program, started from the test-only
// page /__test/runner: a run of the standard recipe over a generated 4-channel recording against
// the fake AI service, a run cut off by a reload, and an MP3 imported with its ".srt" beside it.
// Each case checks what the page shows and what SQLite holds.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { savePageShot } from "../lib/app.js";
import { makeProjectRootDir, startAppFrom } from "../lib/fixtures.js";
import { startFakeAi } from "../lib/services.js";

const ff = (args) => execFileSync("ffmpeg", ["-nostdin", "-v", "error", "-y", ...args]);

// Four channels taking turns every 10 s, like recorder tracks of a hearing.
function makeFourChannelRecording(file, seconds) {
  const channels = [0, 1, 2, 3]
    .map((k) => `sine=f=${300 + 100 * k}:sample_rate=8000:d=${seconds},volume='0.02+0.98*eq(mod(floor(t/10),4),${k})':eval=frame[c${k}]`)
    .join(";");
  ff(["-filter_complex", `${channels};[c0][c1][c2][c3]join=inputs=4:channel_layout=4.0[out]`, "-map", "[out]", "-c:a", "pcm_s16le", "-f", "wav", file]);
}

// The program writes while these read; the busy time-out waits for its write to end.
const sqlite = (root, ...args) => execFileSync("sqlite3", ["-cmd", ".timeout 5000", ...args.slice(0, -1), path.join(root, "prisma", "qeb.db"), args.at(-1)]).toString();
const sql = (root, query) => sqlite(root, query).trim();
const row = (root, id, columns) => {
  const out = sqlite(root, "-json", `SELECT ${columns} FROM simple_transcripts WHERE id = '${id}'`);
  return JSON.parse(out || "[]")[0];
};

async function openRunnerPage(browser) {
  await browser.url(await browser.execute(() => new URL("/__test/runner", location.href).href));
  await browser.$("#runner-run").waitForExist({ timeout: 15_000 });
}

async function typePaths(browser, paths) {
  const box = await browser.$("#runner-paths");
  await box.setValue(paths[0]);
  // A line break typed as text is dropped by the driver; the Enter key makes one.
  for (const p of paths.slice(1)) {
    await browser.keys(["Enter"]);
    await box.addValue(p);
  }
  assert.equal(await box.getValue(), paths.join("\n"));
}

const outcome = (browser) => browser.$("#runner-outcome").getText();

describe("recipe runs and imports from the page", () => {
  const root = makeProjectRootDir("qeb-e2e-runner-");
  const recording = path.join(root, "hearing.trm");
  let fake;
  let app;

  before(async () => {
    makeFourChannelRecording(recording, 60);
    fake = await startFakeAi(["--polls", "2"]);
    app = await startAppFrom(root, { env: { QEB_AI_BASE_URL: fake.baseUrl } });
    const saved = await app.invoke("update_user_settings", { settings: { replicateToken: "r8_e2e_dummy_token", hfToken: "hf_e2e_dummy_token" } });
    assert.equal(saved.ok, true, JSON.stringify(saved));
  });

  after(async () => {
    await app?.close();
    await fake?.stop();
    fs.rmSync(root, { recursive: true, force: true });
  });

  it("a standard run over a 4-channel recording ends COMPLETED with words, channel files, usage and its milestone", async () => {
    const { browser } = app;
    await openRunnerPage(browser);
    await typePaths(browser, [recording]);
    await browser.$("#runner-run").click();

    // While it runs, the row shows the running step as a phase with a percentage.
    await browser.waitUntil(
      async () => {
        const status = await browser.$("#runner-transcripts li").getAttribute("data-status").catch(() => null);
        return status !== null && !["AUDIO_ONLY", "COMPLETED", "ERROR"].includes(status) && /%/.test(await browser.$("#runner-transcripts").getText());
      },
      { timeout: 30_000, interval: 200, timeoutMsg: "no running step shown" },
    );
    await savePageShot(browser, "runner-standard-running");

    await browser.waitUntil(async () => /^Run (finished|failed)/.test(await outcome(browser)), { timeout: 110_000, interval: 500, timeoutMsg: "the run did not end" });
    const text = await outcome(browser);
    assert.match(text, /^Run finished: /, text);
    const id = text.replace("Run finished: ", "");
    await browser.waitUntil(async () => (await browser.$(`li[data-id="${id}"]`).getAttribute("data-status")) === "COMPLETED", { timeout: 5_000 });
    await savePageShot(browser, "runner-standard-completed");

    const r = row(root, id, "status, raw_json, channel_files, usage_events, timing_events_json, word_count_final, file_url");
    assert.equal(r.status, "COMPLETED");
    const words = JSON.parse(r.raw_json);
    assert.ok(words.length > 0, "no words stored");
    assert.equal(r.word_count_final, words.length);
    const channels = JSON.parse(r.channel_files);
    assert.equal(channels.channelPaths.length, 4, r.channel_files);
    for (const p of [...channels.channelPaths, channels.allMixPath]) assert.ok(fs.existsSync(p), `missing channel file ${p}`);
    assert.ok(JSON.parse(r.usage_events).length > 0, "no usage rows");
    const timing = JSON.parse(r.timing_events_json);
    assert.ok(timing.some((e) => e.kind === "timing.milestone" && e.value.name === "recipe.completed"), "no recipe.completed milestone");
    assert.ok(timing.some((e) => e.kind === "recipe.provenance" && e.value.executedRecipeId === "standard-transcription"));

    // It plays its mix now, but the list and the audio player still say what the recording is.
    assert.match(r.file_url, /\.mp3$/);
    await browser.url(await browser.execute(() => new URL("/transcripts", location.href).href));
    const badge = () => browser.execute((rid) => document.querySelector(`[data-testid="row-${rid}"] td:nth-child(2)`)?.innerText.trim() ?? null, id);
    await browser.waitUntil(async () => (await badge()) !== null, { timeout: 15_000, timeoutMsg: "the finished row is not listed" });
    assert.equal(await badge(), "TRM (4ch)");
    await savePageShot(browser, "runner-trm-listed-after-run");
    await browser.url(await browser.execute((rid) => new URL(`/audio-player/${rid}`, location.href).href, id));
    await browser.$("[data-audio-info]").waitForExist({ timeout: 15_000 });
    const head = await browser.$("[data-audio-player] header").getText();
    assert.ok(head.includes("TRM (4ch)") && !head.includes("Audio (MP3)"), head);
    const info = await browser.$("[data-audio-info]").getText();
    assert.ok(!info.includes("listen-only"), info);
    assert.ok(info.includes("Open the transcript"), info);
  });

  it("a run cut off by a reload ends ERROR with a message and keeps what it saved", async () => {
    const slow = await startFakeAi(["--polls", "1000", "--delay-ms", "200"]);
    const { browser } = app;
    try {
      // A second program on the same database, whose AI service never finishes.
      await app.close();
      app = await startAppFrom(root, { env: { QEB_AI_BASE_URL: slow.baseUrl } });
      const b = app.browser;
      await openRunnerPage(b);
      await typePaths(b, [recording]);
      await b.$("#runner-run").click();
      const before = sql(root, "SELECT count(*) FROM simple_transcripts");
      await b.waitUntil(
        async () => sql(root, "SELECT count(*) FROM simple_transcripts WHERE status = 'whisperx-transcription-chunked'") === "1",
        { timeout: 60_000, interval: 300, timeoutMsg: `the run never reached transcription (${before} rows)` },
      );
      const id = sql(root, "SELECT id FROM simple_transcripts WHERE status = 'whisperx-transcription-chunked'");
      const channelsBefore = sql(root, `SELECT channel_files FROM simple_transcripts WHERE id = '${id}'`);
      await b.refresh();
      await b.waitUntil(async () => sql(root, `SELECT status FROM simple_transcripts WHERE id = '${id}'`) === "ERROR", { timeout: 15_000, timeoutMsg: "not marked ERROR after the reload" });
      await openRunnerPage(b);
      await b.waitUntil(async () => (await b.$(`li[data-id="${id}"]`).getAttribute("data-status")) === "ERROR", { timeout: 5_000 });
      await savePageShot(b, "runner-interrupted");
      const r = row(root, id, "status, error_message, channel_files");
      assert.match(r.error_message, /interrupted/);
      assert.equal(r.channel_files, channelsBefore);
      assert.notEqual(browser, b);
    } finally {
      await slow.stop();
    }
  });

  it("an MP3 imported with the same-named .srt beside it gets the subtitle's words", async () => {
    const dir = path.join(root, "import");
    fs.mkdirSync(dir);
    const mp3 = path.join(dir, "Interview 3.mp3");
    const srt = path.join(dir, "Interview 3.srt");
    ff(["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=5", "-c:a", "libmp3lame", "-q:a", "4", mp3]);
    fs.writeFileSync(srt, "\uFEFF1\r\n00:00:00,500 --> 00:00:02,000\r\nGood morning, everyone.\r\n\r\n2\r\n00:00:02,500 --> 00:00:04,000\r\nPlease be seated.\r\n");
    const { browser } = app;
    await openRunnerPage(browser);
    await typePaths(browser, [mp3, srt]);
    await browser.$("#runner-import").click();
    await browser.waitUntil(async () => /^Import(ed| failed)/.test(await outcome(browser)), { timeout: 20_000, timeoutMsg: "the import did not end" }).catch(async (e) => {
      throw new Error(`${e.message}; the page says "${await outcome(browser)}" for ${JSON.stringify(await browser.$("#runner-paths").getValue())}; program output:\n${app.output().slice(-3000)}`);
    });
    const text = await outcome(browser);
    assert.match(text, /^Imported: /, text);
    const id = text.replace("Imported: ", "");
    const item = browser.$(`li[data-id="${id}"]`);
    await browser.waitUntil(async () => (await item.isExisting()) && (await item.getText()).includes("6 words"), { timeout: 5_000 }).catch(async (e) => {
      await savePageShot(browser, "runner-subtitle-import-failed");
      throw new Error(`${e.message}: ${await browser.$("#runner-transcripts").getText()}`);
    });
    await savePageShot(browser, "runner-subtitle-import");
    const r = row(root, id, "status, raw_json, full_text, word_count_final, filename");
    assert.equal(r.status, "COMPLETED");
    assert.equal(r.full_text, "Good morning, everyone. Please be seated.");
    assert.deepEqual(JSON.parse(r.raw_json).map((w) => w.word), ["Good", "morning,", "everyone.", "Please", "be", "seated."]);
    assert.equal(r.word_count_final, 6);
  });

  it("a WebVTT file made by ffmpeg (times without hours) imports its words; the probed length is stored and shown", async () => {
    const dir = path.join(root, "import-vtt");
    fs.mkdirSync(dir);
    const mp3 = path.join(dir, "Mention 7.mp3");
    const srt = path.join(dir, "made.srt");
    const vtt = path.join(dir, "Mention 7.vtt");
    ff(["-f", "lavfi", "-i", "sine=frequency=330:sample_rate=44100:duration=7", "-ac", "1", "-c:a", "libmp3lame", "-q:a", "4", mp3]);
    fs.writeFileSync(srt, "1\n00:00:00,500 --> 00:00:02,000\nAll rise.\n\n2\n00:00:02,500 --> 00:00:05,250\nThis court is now in session.\n");
    ff(["-i", srt, vtt]);
    const written = fs.readFileSync(vtt, "utf8");
    assert.match(written, /^WEBVTT/);
    assert.ok(written.includes("00:00.500 --> 00:02.000"), written); // ffmpeg's short form

    const { browser } = app;
    await openRunnerPage(browser);
    await typePaths(browser, [mp3, vtt]);
    await browser.$("#runner-import").click();
    await browser.waitUntil(async () => /^Import(ed| failed)/.test(await outcome(browser)), { timeout: 20_000, timeoutMsg: "the import did not end" });
    const text = await outcome(browser);
    assert.match(text, /^Imported: /, text);
    const id = text.replace("Imported: ", "");
    await browser.waitUntil(async () => (await browser.$(`li[data-id="${id}"]`).getText()).includes("8 words"), { timeout: 5_000 });
    // The probe that follows the import stores the recording's length.
    await browser.waitUntil(() => sql(root, `SELECT duration IS NOT NULL FROM simple_transcripts WHERE id = '${id}'`) === "1", {
      timeout: 15_000,
      timeoutMsg: "no duration was stored",
    });
    const r = row(root, id, "status, raw_json, full_text, duration");
    assert.equal(r.status, "COMPLETED");
    assert.equal(r.full_text, "All rise. This court is now in session.");
    const words = JSON.parse(r.raw_json);
    assert.deepEqual([words[0].start, words.at(-1).end], [0.5, 5.25]);
    assert.ok(Math.abs(r.duration - 7) < 0.2, `duration ${r.duration}`);

    // The proofreader's header shows it.
    await browser.url(await browser.execute((rid) => new URL(`/transcripts/${rid}`, location.href).href, id));
    const chip = () => browser.execute(() => (document.querySelector("nav, header")?.innerText.match(/Duration\s+(\S+)/i) ?? [])[1] ?? null);
    await browser.waitUntil(async () => /^00:00:07/.test((await chip()) ?? ""), {
      timeout: 20_000,
      timeoutMsg: "the header does not show the length",
    }).catch(async (e) => {
      throw new Error(`${e.message}: ${await chip()}`);
    });
    await new Promise((r) => setTimeout(r, 1200)); // the chips' flip animation
    await savePageShot(browser, "runner-vtt-import-proofreader");
  });
});
