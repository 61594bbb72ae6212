// The recipes page and the builder in the real program: a graph built in the builder is stored,
// chosen as the default, and runs a generated recording to a finished transcript against the
// fake AI service. A stored graph this version cannot run is listed with the reason.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { savePageShot } from "../lib/app.js";
import { QEB_INVOKE, makeProjectRootDir, startAppFrom } from "../lib/fixtures.js";
import { startFakeAi } from "../lib/services.js";

const sql = (db, query) => execFileSync("sqlite3", ["-cmd", ".timeout 5000", "-json", db, query]).toString().trim();
const rowsOf = (db, query) => {
  const text = sql(db, query);
  return text === "" ? [] : JSON.parse(text);
};

async function waitForText(browser, selector, text, timeout = 10_000) {
  await browser.waitUntil(async () => (await browser.execute((s) => document.querySelector(s)?.textContent ?? "", selector)).includes(text), {
    timeout,
    timeoutMsg: `"${text}" did not show in ${selector}`,
  });
}

const clickButton = (browser, scope, name) =>
  browser.execute(
    (s, n) => {
      const root = s ? document.querySelector(s) : document;
      const button = [...root.querySelectorAll("button")].find((b) => b.textContent.trim() === n || b.getAttribute("aria-label") === n);
      if (!button) throw new Error(`no button "${n}" in ${s ?? "the page"}`);
      button.click();
    },
    scope,
    name,
  );

const tick = (browser, scope, label) =>
  browser.execute(
    (s, l) => {
      const box = [...document.querySelectorAll(`${s} label`)].find((x) => x.textContent.trim() === l)?.querySelector("input");
      if (!box) throw new Error(`no checkbox "${l}" in ${s}`);
      box.click();
    },
    scope,
    label,
  );

describe("recipes", () => {
  const root = makeProjectRootDir("qeb-e2e-recipes-");
  const db = path.join(root, "prisma", "qeb.db");
  const audio = path.join(root, "hearing.mp3");
  let fakeAi;
  let app;

  before(async () => {
    execFileSync("ffmpeg", ["-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=330:sample_rate=44100:duration=4", "-c:a", "libmp3lame", "-q:a", "4", audio]);
    // The tables exist before the program starts, so a graph from another version can be planted.
    execFileSync(QEB_INVOKE, ["list_saved_recipes"], { cwd: root, env: { ...process.env, HOME: root } });
    sql(
      db,
      `INSERT INTO saved_recipes (id, name, description, rowsJson, createdAt, updatedAt) VALUES ('legacy-1', 'Imported long ago', NULL,
       '[{"paletteKey":"legacy-whisper","dependsOnIndices":[]}]', '2026-01-05T08:00:00+00:00', '2026-01-05T08:00:00+00:00');`,
    );
    fakeAi = await startFakeAi();
    app = await startAppFrom(root, { env: { QEB_AI_BASE_URL: fakeAi.baseUrl } });
    // A dummy token, saved the way the settings page saves it (into the secret store).
    const settings = await app.invoke("get_user_settings", {});
    assert.equal(settings.ok, true, settings.reason);
    const saved = await app.invoke("update_user_settings", { settings: { ...settings.value, replicateToken: "r8_e2e_dummy_token" } });
    assert.equal(saved.ok, true, saved.reason);
  });

  after(async () => {
    await app?.close();
    await fakeAi?.stop();
    fs.rmSync(root, { recursive: true, force: true });
  });

  it("builds a recipe in the builder, stores it and makes it the default", async () => {
    const { browser } = app;
    await (await browser.$("a=Recipes")).click();
    await waitForText(browser, '[data-page="recipes"]', "My recipes");
    // The planted graph is listed with the reason it cannot run; it cannot be made the default.
    await waitForText(browser, '[data-recipe-id="saved:legacy-1"]', "Cannot run: Unknown palette step: legacy-whisper");
    assert.equal(
      await browser.execute(() => [...document.querySelectorAll('[data-recipe-id="saved:legacy-1"] button')].find((b) => b.textContent === "Set as default").disabled),
      true,
    );

    await clickButton(browser, '[data-page="recipes"]', "New recipe");
    await waitForText(browser, "[data-recipe-builder]", "DAG valid");
    // Start from the simple template and put a speaker summary between transcription and save.
    await (await browser.$('[data-template-id="simple"]')).click();
    await (await browser.$("#recipe-builder-palette-search")).setValue("speaker");
    const entry = await browser.$('[data-palette-key="speaker-summary"]');
    await entry.scrollIntoView({ block: "center" }); // the dialog's body scrolls under its footer
    await entry.click();
    await clickButton(browser, '[data-step-card="4"]', "Up");
    // Moved up, the summary waits on the transcription; the save is re-wired to wait on it.
    await waitForText(browser, '[data-step-card="3"]', "Speaker summary");
    await clickButton(browser, '[data-step-card="4"]', "Edit dependencies");
    await tick(browser, '[data-step-card="4"]', "#3 Speaker summary");
    await tick(browser, '[data-step-card="4"]', "#2 WhisperX");
    await waitForText(browser, '[data-step-card="4"]', "Depends on #3");
    await waitForText(browser, "[data-builder-status]", "DAG valid");
    assert.deepEqual(
      await browser.execute(() => [...document.querySelectorAll("[data-wave]")].map((w) => w.querySelectorAll("li").length)),
      [1, 1, 1, 1],
    );
    const name = await browser.$("#recipe-builder-name");
    await name.setValue("Hearing pipeline (e2e)");
    await clickButton(browser, "[data-recipe-builder] footer", "Save");
    await browser.waitUntil(async () => rowsOf(db, "SELECT id FROM saved_recipes WHERE name = 'Hearing pipeline (e2e)'").length === 1, {
      timeout: 10_000,
      timeoutMsg: "the recipe was not stored",
    });
    await savePageShot(browser, "recipes-builder");
    await browser.execute(() => document.querySelector('[data-step-card="4"]').scrollIntoView({ block: "center" }));
    await savePageShot(browser, "recipes-builder-steps");
    await clickButton(browser, "[data-recipe-builder] footer", "Close");

    const [stored] = rowsOf(db, "SELECT id, name, rowsJson FROM saved_recipes WHERE name = 'Hearing pipeline (e2e)'");
    assert.deepEqual(JSON.parse(stored.rowsJson), [
      { paletteKey: "audio-to-mp3", dependsOnIndices: [] },
      { paletteKey: "whisperx-transcription", dependsOnIndices: [0] },
      { paletteKey: "speaker-summary", dependsOnIndices: [1] },
      { paletteKey: "save-transcript", dependsOnIndices: [2] },
    ]);
    const choiceId = `saved:${stored.id}`;
    await waitForText(browser, `[data-recipe-id="${choiceId}"]`, "Hearing pipeline (e2e)");
    await clickButton(browser, `[data-recipe-id="${choiceId}"]`, "Set as default");
    await waitForText(browser, `[data-recipe-id="${choiceId}"]`, "Default");
    assert.deepEqual(rowsOf(db, "SELECT defaultRecipeId FROM user_settings WHERE userId = 'local_user'"), [{ defaultRecipeId: choiceId }]);
    assert.match(stored.id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    await savePageShot(browser, "recipes-page");
    await browser.execute(() => document.querySelector('[aria-label="My recipes"]').scrollIntoView({ block: "end" }));
    await savePageShot(browser, "recipes-page-mine");
  });

  it("saves a copy under a name asked for, and deletes it after a confirmation", async () => {
    const { browser } = app;
    const [original] = rowsOf(db, "SELECT id FROM saved_recipes WHERE name = 'Hearing pipeline (e2e)'");
    await clickButton(browser, `[data-recipe-id="saved:${original.id}"]`, "Edit");
    await waitForText(browser, "[data-recipe-builder]", "DAG valid");
    await clickButton(browser, "[data-recipe-builder] footer", "Save as…");
    await browser.waitUntil(async () => (await browser.getAlertText().catch(() => null)) === "Recipe name:", { timeout: 5_000, timeoutMsg: "no name prompt" });
    await browser.sendAlertText("Hearing pipeline copy");
    await browser.acceptAlert();
    await browser.waitUntil(async () => rowsOf(db, "SELECT id FROM saved_recipes WHERE name = 'Hearing pipeline copy'").length === 1, {
      timeout: 10_000,
      timeoutMsg: "the copy was not stored",
    });
    await clickButton(browser, "[data-recipe-builder] footer", "Close");
    const [copy] = rowsOf(db, "SELECT id, rowsJson FROM saved_recipes WHERE name = 'Hearing pipeline copy'");
    assert.notEqual(copy.id, original.id);
    assert.equal(copy.rowsJson, rowsOf(db, `SELECT rowsJson FROM saved_recipes WHERE id = '${original.id}'`)[0].rowsJson);

    await waitForText(browser, `[data-recipe-id="saved:${copy.id}"]`, "Hearing pipeline copy");
    await clickButton(browser, `[data-recipe-id="saved:${copy.id}"]`, "Delete");
    await browser.waitUntil(async () => (await browser.getAlertText().catch(() => null)) === "Delete this saved recipe?", { timeout: 5_000, timeoutMsg: "no confirmation" });
    await browser.acceptAlert();
    await browser.waitUntil(async () => rowsOf(db, `SELECT id FROM saved_recipes WHERE id = '${copy.id}'`).length === 0, { timeout: 10_000, timeoutMsg: "the copy was not deleted" });
    await browser.waitUntil(async () => (await browser.execute((id) => document.querySelector(`[data-recipe-id="saved:${id}"]`) === null, copy.id)), {
      timeout: 5_000,
      timeoutMsg: "the deleted recipe is still listed",
    });
    // The default (the original) is untouched.
    assert.deepEqual(rowsOf(db, "SELECT defaultRecipeId FROM user_settings WHERE userId = 'local_user'"), [{ defaultRecipeId: `saved:${original.id}` }]);
  });

  it("runs the saved default on a recording to a finished transcript", async () => {
    const { browser } = app;
    const [{ defaultRecipeId }] = rowsOf(db, "SELECT defaultRecipeId FROM user_settings WHERE userId = 'local_user'");
    assert.match(defaultRecipeId, /^saved:/);
    await browser.url(await browser.execute(() => new URL("/__test/recipe-run", location.href).href));
    await (await browser.$("#recipe-run-paths")).waitForExist({ timeout: 15_000 });
    await (await browser.$("#recipe-run-paths")).setValue(audio);
    await (await browser.$("#recipe-run-start")).click();
    const outcome = () => browser.$("#recipe-run-outcome").getText();
    await browser.waitUntil(async () => /^Run (finished|failed)/.test(await outcome()), { timeout: 100_000, interval: 500, timeoutMsg: "the run did not end" });
    const text = await outcome();
    assert.match(text, /^Run finished: (\S+) \(adhoc-\d+\)$/);
    const id = text.match(/^Run finished: (\S+)/)[1];

    const [t] = rowsOf(db, `SELECT status, full_text, raw_json, step_results FROM simple_transcripts WHERE id = '${id}'`);
    assert.equal(t.status, "COMPLETED");
    assert.ok(JSON.parse(t.raw_json).length > 0, "the transcript has words");
    assert.ok(t.full_text.length > 0);
    // The steps that ran are the builder's, named by palette key and row.
    assert.deepEqual(
      JSON.parse(t.step_results).map((r) => [r.stepId, r.success]),
      [
        ["adhoc_audio-to-mp3_0", true],
        ["adhoc_whisperx-transcription_1", true],
        ["adhoc_speaker-summary_2", true],
        ["adhoc_save-transcript_3", true],
      ],
    );
  });
});
