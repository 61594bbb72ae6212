// The transcripts list in the real program, over a database filled with sqlite3: the rows with
// their phases, the readiness gate that opens the proofreader once the peaks exist, and an
// import through the processing chooser and the native file dialog that runs to "COMPLETED"
// against the fake AI service.
// e2e-alone: answers the first file dialog on the accessibility bus, whichever program shows it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { savePageShot } from "../lib/app.js";
import { makeProjectRootDir, startAppFrom } from "../lib/fixtures.js";
import { ATSPI_PRELUDE, FILE_CHOOSER_HELPERS, runDialogProbe } from "../lib/atspi.js";
import { startFakeAi } from "../lib/services.js";

function makeProjectRoot() {
  const root = makeProjectRootDir("qeb-e2e-list-");
  fs.mkdirSync(path.join(root, "audio"));
  return root;
}

function tone(file, seconds, hz) {
  execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", `sine=frequency=${hz}:duration=${seconds}`, "-ac", "1", "-ar", "16000", file], {
    stdio: ["ignore", "ignore", "inherit"],
  });
}

const sqlText = (s) => (s === null ? "NULL" : `'${String(s).replace(/'/g, "''")}'`);

// Answers the open-file dialog with one path typed into its location field.
const PICK_PROBE = ATSPI_PRELUDE + FILE_CHOOSER_HELPERS + String.raw`
def main():
    dialog = wait_for_dialog(float(sys.argv[1]))
    if dialog is None:
        print("no open-file dialog appeared", file=sys.stderr)
        return 1
    time.sleep(0.5)
    # Ctrl+L opens the location field; the path is typed there and Enter opens it.
    Atspi.generate_keyboard_event(37, None, Atspi.KeySynthType.PRESS)
    Atspi.generate_keyboard_event(46, None, Atspi.KeySynthType.PRESSRELEASE)
    Atspi.generate_keyboard_event(37, None, Atspi.KeySynthType.RELEASE)
    time.sleep(0.5)
    Atspi.generate_keyboard_event(0, sys.argv[2], Atspi.KeySynthType.STRING)
    time.sleep(0.5)
    Atspi.generate_keyboard_event(36, None, Atspi.KeySynthType.PRESSRELEASE)
    print(json.dumps({"title": dialog.get_name()}), flush=True)
    return 0


sys.exit(main())
`;

describe("transcripts list", () => {
  const root = makeProjectRoot();
  const db = path.join(root, "prisma", "qeb.db");
  const audio = (name) => path.join(root, "audio", name);
  let app;
  let ai;

  before(async () => {
    tone(audio("hearing-day1.mp3"), 4, 440);
    tone(audio("import-me.mp3"), 3, 330);
    fs.mkdirSync(audio("trm_split"));
    for (let c = 1; c <= 4; c++) tone(audio(`trm_split/ch${c}.mp3`), 3, 200 + c * 100);
    tone(audio("trm_split/mix.mp3"), 3, 250);
    fs.writeFileSync(audio("courtroom-4.trm"), "not a real recording");

    ai = await startFakeAi(["--polls", "1"]);
    app = await startAppFrom(root, { env: { QEB_AI_BASE_URL: ai.baseUrl } });
    const saved = await app.invoke("update_user_settings", { settings: { replicateToken: "r8_e2e_dummy_token", hfToken: "hf_e2e_dummy_token" } });
    assert.equal(saved.ok, true, JSON.stringify(saved));

    // Three transcripts, written with sqlite3 once the program runs: at its start the program
    // marks runs that an earlier window left unfinished as failed, and the TRM one is running.
    await app.browser.waitUntil(() => app.browser.execute(() => document.body.textContent.includes("No transcripts yet")), {
      timeout: 20_000,
      timeoutMsg: "the empty list did not show",
    });
    const words = JSON.stringify([{ word: "Objection", start: 0.1, end: 0.6, speaker: "SPEAKER_00" }]);
    const rows = [
      ["mp3-done", "hearing-day1.mp3", "COMPLETED", "2024-05-03T09:00:00+00:00", audio("hearing-day1.mp3"), words, "Objection", 812, 0.0421, null],
      ["trm-run", "courtroom-4.trm", "whisperx-transcription-chunked", "2024-05-04T09:00:00+00:00", audio("courtroom-4.trm"), null, null, null, null,
        JSON.stringify([{ status: "COMPLETED" }, { status: "RUNNING" }, { status: "PENDING" }])],
      ["err-1", "interview.wav", "ERROR", "2024-05-02T09:00:00+00:00", audio("missing.wav"), null, null, null, null, null],
    ];
    const sql = rows
      .map(
        ([id, filename, status, created, fileUrl, raw, text, count, cost, chunks]) =>
          `INSERT INTO simple_transcripts (id, filename, status, created_at, file_url, raw_json, full_text, word_count_final, total_ai_cost_usd, chunk_progress, error_message) VALUES (${[
            id, filename, status, created, fileUrl, raw, text,
          ].map(sqlText).join(", ")}, ${count ?? "NULL"}, ${cost ?? "NULL"}, ${sqlText(chunks)}, ${status === "ERROR" ? "'Audio file not found'" : "NULL"});`,
      )
      .join("\n");
    execFileSync("sqlite3", [db, sql]);

  });

  after(async () => {
    await app?.close();
    await ai?.stop();
    fs.rmSync(root, { recursive: true, force: true });
  });

  const rowTexts = () =>
    app.browser.execute(() =>
      Array.from(document.querySelectorAll("tbody tr[data-testid^='row-']")).map((tr) => [
        tr.getAttribute("data-testid").slice(4),
        tr.querySelector("td:nth-child(4)").textContent.trim(),
      ]),
    );

  it("lists the three transcripts with their status or phase", async () => {
    await app.browser.waitUntil(async () => (await rowTexts()).length === 3, { timeout: 15_000, timeoutMsg: "the three rows did not appear" });
    const texts = await rowTexts();
    // A running row shows its phase with the running step's percentage.
    assert.match(texts[0][1], /^Text convention · \d+%$/);
    texts[0][1] = "Text convention";
    assert.deepEqual(texts, [
      ["trm-run", "Text convention"],
      ["mp3-done", "Ready"],
      ["err-1", "Error"],
    ]);
    const counters = await app.browser.execute(() => document.querySelector("[aria-label='Counters']").textContent);
    assert.equal(counters, "3Total1Done1Working1Errors");
    await savePageShot(app.browser, "transcripts-list");
  });

  it("Open on the TRM transcript waits in the readiness gate and opens the proofreader once its peaks exist", async () => {
    await app.browser.execute(() => {
      const row = document.querySelector("[data-testid='row-trm-run']");
      Array.from(row.querySelectorAll("button")).find((b) => b.textContent === "Open").click();
    });
    await app.browser.waitUntil(
      () => app.browser.execute(() => document.body.textContent.includes("Preparing transcript for proofreading…")),
      { timeout: 10_000, timeoutMsg: "the readiness gate did not show" },
    );
    await new Promise((r) => setTimeout(r, 800)); // the dialog fades in
    await savePageShot(app.browser, "transcripts-readiness-gate");

    // The transcription finishes: text and the channel split are stored; the gate asks the back
    // end for the mix and channel peaks, and opens once they exist.
    const channelFiles = JSON.stringify({
      allMixPath: audio("trm_split/mix.mp3"),
      channelPaths: [1, 2, 3, 4].map((c) => audio(`trm_split/ch${c}.mp3`)),
      channelCount: 4,
    });
    execFileSync("sqlite3", [
      db,
      `UPDATE simple_transcripts SET status = 'COMPLETED', raw_json = ${sqlText('[{"word":"Rise"}]')}, full_text = 'Rise', channel_files = ${sqlText(channelFiles)} WHERE id = 'trm-run';`,
    ]);
    await app.browser.waitUntil(async () => (await app.browser.getUrl()).endsWith("/transcripts/trm-run"), {
      timeout: 40_000,
      timeoutMsg: "the proofreader route was not reached",
    });
    await app.browser.execute(() => window.history.back());
  });

  it("an import through the chooser and the file dialog adds a row that runs to COMPLETED", async () => {
    const { browser } = app;
    await browser.waitUntil(() => browser.execute(() => document.querySelectorAll("tbody tr[data-testid^='row-']").length === 3), {
      timeout: 10_000,
      timeoutMsg: "the list did not come back",
    });
    await (await browser.$("button=Upload Files")).click();
    await (await browser.$("div*=How would you like to process?")).waitForDisplayed({ timeout: 5_000 });
    await new Promise((r) => setTimeout(r, 500)); // the dialog fades in
    await savePageShot(browser, "transcripts-chooser");
    const picked = runDialogProbe(PICK_PROBE, ["20", audio("import-me.mp3")], 20, "file dialog");
    await browser.execute(() => Array.from(document.querySelectorAll("[role='dialog'] button")).find((b) => b.textContent.startsWith("Transcribe")).click());
    await picked;

    const newRow = () =>
      browser.execute(() => {
        const tr = Array.from(document.querySelectorAll("tbody tr[data-testid^='row-']")).find((r) => r.textContent.includes("import-me"));
        return tr ? tr.querySelector("td:nth-child(4)").textContent.trim() : null;
      });
    await browser.waitUntil(async () => (await newRow()) !== null, { timeout: 20_000, timeoutMsg: "no row for the imported file" });
    await browser.waitUntil(async () => ["Ready", "Error"].includes(await newRow()), {
      timeout: 110_000,
      interval: 1_000,
      timeoutMsg: "the import did not finish",
    });
    const status = execFileSync("sqlite3", [db, "SELECT status || ' ' || coalesce(error_message, '') FROM simple_transcripts WHERE filename LIKE 'import-me%'"]).toString().trim();
    assert.equal(await newRow(), "Ready", status);
    assert.match(status, /^COMPLETED/);
    await savePageShot(browser, "transcripts-list-after-import");
  });
});
