// A reviewer's first day in the real program: files that fail to process say why on their rows
// and when opened (never a wait for ever), a listen-only import opens in the audio player, a
// dropped package that cannot be opened is said on screen while a good one opens with its
// counts, a running row shows its percentage, and Delete asks first.
//
// Drops: a real drag cannot be driven under WebDriver, so the page's own drop handler gets a drop
// event whose files carry their absolute paths, as the shell's drop does.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { savePageShot } from "../lib/app.js";
import { makeProjectRootDir, startAppFrom } from "../lib/fixtures.js";
import { startFakeAi } from "../lib/services.js";

const UNREADABLE = "The file could not be read as audio. It may be empty, damaged or not an audio file.";
const REFUSED = "The AI service refused the token. Check the token in Settings.";

function tone(file, seconds, hz) {
  execFileSync("ffmpeg", ["-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", `sine=frequency=${hz}:duration=${seconds}`, "-ac", "1", "-ar", "16000", file]);
}

// A package as another computer exports it: its audio and three reviewed words.
function makePackage(file, audio) {
  const manifest = {
    kind: "qeb-package",
    version: 1,
    createdAt: "2024-05-01T12:00:00+00:00",
    primaryAudioOriginalPath: "/exporting/case-audio.mp3",
    assets: [{ originalPath: "/exporting/case-audio.mp3", entryPath: "audio/000_case-audio.mp3", fileName: "case-audio.mp3" }],
  };
  const payload = {
    version: 1,
    audioPath: "/exporting/case-audio.mp3",
    status: "COMPLETED",
    words: [
      { word: "Objection", start: 0.1, end: 0.6 },
      { word: "sustained", start: 0.7, end: 1.2 },
      { word: "Proceed", start: 1.5, end: 2.0 },
    ],
  };
  execFileSync("python3", [
    "-c",
    "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\nz.write(sys.argv[2], 'audio/000_case-audio.mp3')\nz.writestr('manifest.json', sys.argv[3])\nz.writestr('transcript.json', sys.argv[4])\nz.close()",
    file,
    audio,
    JSON.stringify(manifest),
    JSON.stringify(payload),
  ]);
}

const sqlText = (s) => (s === null ? "NULL" : `'${String(s).replace(/'/g, "''")}'`);

describe("a reviewer's first day: no dead ends", () => {
  const root = makeProjectRootDir("qeb-e2e-deadends-");
  const db = path.join(root, "prisma", "qeb.db");
  const file = (name) => path.join(root, "audio", name);
  let app;
  let ai;

  before(async () => {
    fs.mkdirSync(path.join(root, "audio"));
    tone(file("refused.mp3"), 4, 440);
    tone(file("listen.mp3"), 3, 330);
    tone(file("case-audio.mp3"), 3, 250);
    fs.writeFileSync(file("empty.mp3"), "");
    fs.writeFileSync(file("notes.mp3"), "Minutes of the hearing, typed up afterwards.\n");
    fs.writeFileSync(file("broken.qeb"), "not a package at all");
    makePackage(file("case.qeb"), file("case-audio.mp3"));

    // The service accepts another token than the one the user saved: every request is refused.
    ai = await startFakeAi(["--polls", "1", "--token", "r8_the_right_token"]);
    app = await startAppFrom(root, { env: { QEB_AI_BASE_URL: ai.baseUrl } });
    const saved = await app.invoke("update_user_settings", { settings: { replicateToken: "r8_a_mistyped_token", hfToken: "hf_e2e_dummy_token" } });
    assert.equal(saved.ok, true, JSON.stringify(saved));
    await app.browser.waitUntil(() => app.browser.execute(() => document.body.textContent.includes("No transcripts yet")), {
      timeout: 20_000,
      timeoutMsg: "the empty list did not show",
    });
    const words = JSON.stringify([{ word: "Rise", start: 0.1, end: 0.5 }]);
    execFileSync("sqlite3", [
      db,
      `INSERT INTO simple_transcripts (id, filename, status, created_at, file_url, raw_json, full_text, word_count_final) VALUES ` +
        `('reviewed', 'day-two-reviewed.mp3', 'COMPLETED', '2024-05-03T09:00:00+00:00', ${sqlText(file("listen.mp3"))}, ${sqlText(words)}, 'Rise', 1);` +
        `INSERT INTO simple_transcripts (id, filename, status, created_at, file_url, chunk_progress) VALUES ` +
        `('running', 'day-one.mp3', 'whisperx-transcription-chunked', '2024-05-02T09:00:00+00:00', ${sqlText(file("listen.mp3"))}, ` +
        `${sqlText(JSON.stringify([{ status: "COMPLETED" }, { status: "RUNNING" }, { status: "PENDING" }, { status: "PENDING" }]))});`,
    ]);
  });

  after(async () => {
    await app?.close();
    await ai?.stop();
    fs.rmSync(root, { recursive: true, force: true });
  });

  const drop = (paths) =>
    app.browser.execute((list) => {
      const event = new Event("drop", { bubbles: true, cancelable: true });
      const files = list.map((p) => ({ name: p.split("/").pop(), path: p }));
      Object.defineProperty(event, "dataTransfer", { value: { types: ["Files"], files } });
      window.dispatchEvent(event);
    }, paths);

  const choose = async (label) => {
    const { browser } = app;
    await browser.waitUntil(() => browser.execute(() => document.body.textContent.includes("How would you like to process?")), {
      timeout: 5_000,
      timeoutMsg: "the chooser did not open",
    });
    await browser.execute((text) => {
      Array.from(document.querySelectorAll("[role='dialog'] button")).find((b) => b.textContent.startsWith(text)).click();
    }, label);
  };

  /** The shown row whose file name is `name`: its id, status cell, words cell and error lines. */
  const rowOf = (name) =>
    app.browser.execute((n) => {
      const tr = Array.from(document.querySelectorAll("tbody tr[data-testid^='row-']")).find(
        (r) => r.querySelector("td:first-child button")?.textContent === n,
      );
      if (!tr) return null;
      const error = tr.querySelector("[data-testid='stored-error']");
      return {
        id: tr.getAttribute("data-testid").slice(4),
        status: tr.querySelector("td:nth-child(4)").textContent.trim(),
        words: tr.querySelector("td:nth-child(5)").textContent.trim(),
        sentence: error ? error.querySelector("p").textContent : null,
        detailShown: error ? error.querySelector("details").open : null,
      };
    }, name);

  const waitForStatus = async (name, statuses, timeout) => {
    await app.browser.waitUntil(async () => statuses.includes((await rowOf(name))?.status), {
      timeout,
      interval: 500,
      timeoutMsg: `${name} did not reach ${statuses.join(" or ")}: ${JSON.stringify(await rowOf(name))}`,
    });
    return rowOf(name);
  };

  const dialogText = () => app.browser.execute(() => document.querySelector("[role='dialog']")?.textContent ?? null);
  const clickDialogButton = (label) =>
    app.browser.execute((text) => Array.from(document.querySelectorAll("[role='dialog'] button")).find((b) => b.textContent === text).click(), label);
  const openRow = (id) =>
    app.browser.execute((i) => {
      const row = document.querySelector(`[data-testid='row-${i}']`);
      Array.from(row.querySelectorAll("button")).find((b) => b.textContent === "Open").click();
    }, id);
  const stored = (id) => execFileSync("sqlite3", [db, `SELECT error_message FROM simple_transcripts WHERE id = '${id}'`]).toString().trim();

  it("a running row shows its phase with the running step's percentage", async () => {
    const row = await waitForStatus("day-one.mp3", ["Text convention · 63%"], 15_000).catch(async () => rowOf("day-one.mp3"));
    assert.match(row.status, /^Text convention · \d+%$/);
  });

  it("a zero-byte MP3 and a text file named .mp3 end as Error rows that say the file is not audio, the tool's text a click away", async () => {
    const { browser } = app;
    for (const name of ["empty.mp3", "notes.mp3"]) {
      await drop([file(name)]);
      await choose("Transcribe");
      const row = await waitForStatus(name, ["Error"], 60_000);
      assert.equal(row.sentence, UNREADABLE, `stored: ${stored(row.id)}`);
      assert.equal(row.detailShown, false);
    }
    const row = await rowOf("empty.mp3");
    await browser.execute((id) => document.querySelector(`[data-testid='row-${id}'] details summary`).click(), row.id);
    const raw = await browser.execute((id) => document.querySelector(`[data-testid='row-${id}'] details pre`).textContent, row.id);
    assert.equal(raw, stored(row.id));
    await savePageShot(browser, "deadends-error-rows");

    // Opening it says the same at once, with the way back: no wait, nothing to open.
    await openRow(row.id);
    await browser.waitUntil(async () => (await dialogText())?.includes("This transcript could not be processed"), {
      timeout: 5_000,
      timeoutMsg: "the error did not show when opened",
    });
    const text = await dialogText();
    assert.ok(text.includes(UNREADABLE), text);
    assert.ok(!text.includes("Preparing transcript for proofreading"), text);
    assert.ok(!text.includes("Open anyway"), text);
    // Nothing is being prepared: the row's Open is not left at "Preparing…".
    assert.equal(await browser.execute((id) => document.querySelector(`[data-testid='row-${id}'] td:last-child button`).textContent, row.id), "Open");
    await new Promise((r) => setTimeout(r, 500)); // the dialog fades in
    await savePageShot(browser, "deadends-gate-unreadable");
    await clickDialogButton("Back to list");
    await browser.waitUntil(async () => (await dialogText()) === null, { timeout: 5_000, timeoutMsg: "Back to list did not close the dialog" });
    assert.match(await browser.getUrl(), /\/transcripts$/);
  });

  it("a transcription the AI service refuses says so and points to Settings; opening offers the audio anyway", async () => {
    const { browser } = app;
    await drop([file("refused.mp3")]);
    await choose("Transcribe");
    const row = await waitForStatus("refused.mp3", ["Error"], 90_000);
    assert.equal(row.sentence, `${REFUSED} Open Settings`, `stored: ${stored(row.id)}`);
    assert.match(stored(row.id), /401/);

    await openRow(row.id);
    await browser.waitUntil(async () => (await dialogText())?.includes("This transcript could not be processed"), {
      timeout: 5_000,
      timeoutMsg: "the error did not show when opened",
    });
    assert.ok((await dialogText()).includes(REFUSED));
    await browser.execute(() => document.querySelector("[role='dialog'] details summary").click());
    const raw = await browser.execute(() => document.querySelector("[role='dialog'] details pre").textContent);
    assert.equal(raw, stored(row.id));
    await new Promise((r) => setTimeout(r, 500));
    await savePageShot(browser, "deadends-gate-refused");
    assert.ok((await dialogText()).includes("Open anyway"));
    await clickDialogButton("Back to list");
    await browser.waitUntil(async () => (await dialogText()) === null, { timeout: 5_000, timeoutMsg: "the dialog did not close" });
  });

  it("a listen-only import opens in the audio player", async () => {
    const { browser } = app;
    await drop([file("listen.mp3")]);
    await choose("Listen only");
    const row = await waitForStatus("listen.mp3", ["Listen only"], 20_000);
    await openRow(row.id);
    await browser.waitUntil(async () => (await browser.getUrl()).endsWith(`/audio-player/${row.id}`), {
      timeout: 10_000,
      timeoutMsg: "the audio player did not open",
    });
    await browser.execute(() => window.history.back());
    await browser.waitUntil(async () => (await rowOf("listen.mp3")) !== null, { timeout: 10_000, timeoutMsg: "the list did not come back" });
  });

  it("a dropped package that cannot be opened says so on screen; a good one opens and lists its words", async () => {
    const { browser } = app;
    await drop([file("broken.qeb")]);
    await browser.waitUntil(() => browser.execute(() => !!document.querySelector("[data-testid='drop-failure']")), {
      timeout: 10_000,
      timeoutMsg: "the failed package drop was not shown",
    });
    const shown = await browser.execute(() => document.querySelector("[data-testid='drop-failure'] p").textContent);
    assert.match(shown, /^Could not open “broken\.qeb”: \S/);
    await browser.execute(() => document.querySelector("[data-testid='drop-failure'] details summary").click());
    await savePageShot(browser, "deadends-drop-failure");
    await browser.execute(() => document.querySelector("[data-testid='drop-failure'] button[aria-label='Dismiss']").click());

    await drop([file("case.qeb")]);
    await browser.waitUntil(async () => /\/transcripts\/[^/]+$/.test(await browser.getUrl()), {
      timeout: 15_000,
      timeoutMsg: "the dropped package did not open",
    });
    await browser.execute(() => window.history.back());
    const row = await browser.waitUntil(async () => rowOf("case-audio.mp3"), { timeout: 10_000, timeoutMsg: "no row for the package" });
    assert.equal(row.words, "3");
    assert.equal(row.status, "Ready");
  });

  it("Delete asks first, naming the transcript; Cancel keeps it", async () => {
    const { browser } = app;
    const openDelete = () =>
      browser.execute(() => {
        const row = document.querySelector("[data-testid='row-reviewed']");
        row.querySelector("button[aria-label='More']").click();
        return new Promise((resolve) =>
          setTimeout(() => {
            Array.from(row.querySelectorAll("[role='menuitem']")).find((b) => b.textContent === "Delete").click();
            resolve(Array.from(row.querySelectorAll("[role='menuitem']")).map((b) => b.textContent));
          }, 50),
        );
      });
    const entries = await openDelete();
    assert.ok(!entries.includes("Export…"), entries.join(", "));
    await browser.waitUntil(async () => (await dialogText())?.includes("Delete “day-two-reviewed.mp3”?"), {
      timeout: 5_000,
      timeoutMsg: "no confirmation naming the transcript",
    });
    await new Promise((r) => setTimeout(r, 500));
    await savePageShot(browser, "deadends-delete-confirm");
    await clickDialogButton("Cancel");
    await new Promise((r) => setTimeout(r, 3_500)); // past one list refresh
    assert.notEqual(await rowOf("day-two-reviewed.mp3"), null);
    assert.equal(execFileSync("sqlite3", [db, "SELECT count(*) FROM simple_transcripts WHERE id = 'reviewed'"]).toString().trim(), "1");

    await openDelete();
    await browser.waitUntil(async () => (await dialogText())?.includes("Delete “day-two-reviewed.mp3”?"), { timeout: 5_000 });
    await clickDialogButton("Delete");
    await browser.waitUntil(async () => (await rowOf("day-two-reviewed.mp3")) === null, { timeout: 10_000, timeoutMsg: "the row stayed" });
  });
});
