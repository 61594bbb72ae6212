// The language-model drawer and panels on a stored transcript, against the fake AI service:
// Q&A conversion of a selection (and a blank answer that changes nothing), the matter drawer
// filled by the analysis and its research link handed to the desktop's opener, and the text
// cleanup panel (including a pattern that would backtrack for ages); then the same features where
// the product shows them: View Q&A on the transcripts list, the proofreader's Text cleanup tab and
// matter drawer, and Ctrl+K converting a selected word to Q&A on the proofreader page.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { savePageShot } from "../lib/app.js";
import { QEB_INVOKE, makeProjectRootDir, startAppFrom } from "../lib/fixtures.js";
import { startFakeAi } from "../lib/services.js";

const QA_ANSWER = "Q.  Where were you on the night of the fifth?\nA.  At home with my sister.";
const SUMMARY = "A bail application in the District Court.\nThe Crown opposes release.";
const FACTS = JSON.stringify({
  court: "District Court of Queensland",
  judge: "Smith J",
  matter: "R v Lee",
  prosecutor: "Ms Ray",
  defence: "Mr Patel",
  names: ["Jane Lee", "Tom Ray"],
  locations: ["Brisbane", "Fortitude Valley"],
});

const TEXT =
  "HIS HONOUR: Yes , Mr Patel. MR PATEL: Thank you Your honor. Where were you on the night of the fifth ? " +
  "WITNESS: I was at home with my sister. MR PATEL: And what time did you arrive home that evening ? WITNESS: About nine.";

function wordsOf(text) {
  return text.split(" ").map((word, i) => ({ word, start: i * 0.5, end: i * 0.5 + 0.4, speaker: "SPEAKER_00", confidence: 0.9 }));
}

const sqlQuote = (s) => `'${String(s).replace(/'/g, "''")}'`;

function seed(root, id, words) {
  execFileSync(QEB_INVOKE, ["get_all_transcripts"], { cwd: root, env: { ...process.env, HOME: root } });
  const text = words.map((w) => w.word).join(" ");
  // Through standard input: a long transcript is more than a command line holds.
  execFileSync("sqlite3", ["-cmd", ".timeout 5000", path.join(root, "prisma", "qeb.db")], {
    input: `INSERT INTO simple_transcripts (id, filename, status, created_at, full_text, raw_json, rendered_text, duration, source_file_path)
     VALUES (${sqlQuote(id)}, 'bail-hearing.mp3', 'COMPLETED', '2024-05-01T10:00:00+00:00', ${sqlQuote(text)},
             ${sqlQuote(JSON.stringify(words))}, ${sqlQuote(text)}, 62.5, '/recordings/bail-hearing.mp3');`,
  });
}

function query(root, sql) {
  return execFileSync("sqlite3", ["-cmd", ".timeout 5000", path.join(root, "prisma", "qeb.db"), sql]).toString().trim();
}

// An xdg-open first on PATH that only records what it was asked to open.
function openerStub(root) {
  const dir = path.join(root, "bin");
  fs.mkdirSync(dir);
  const log = path.join(root, "opened.txt");
  fs.writeFileSync(path.join(dir, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$@" >> '${log}'\n`, { mode: 0o755 });
  return { dir, log };
}

// Each root gets a keyring scope of its own, so tokens stored by one case never reach another.
const startAppIn = (root, env) => startAppFrom(root, { env: { QEB_SECRET_SCOPE: `e2e-llm-${process.pid}-${path.basename(root)}`, ...env } });

async function storeToken(app) {
  const settings = await app.invoke("get_user_settings");
  assert.equal(settings.ok, true, JSON.stringify(settings));
  const saved = await app.invoke("update_user_settings", { settings: { ...settings.value, replicateToken: "r8_e2e_fake_token" } });
  assert.equal(saved.ok, true, JSON.stringify(saved));
}

async function openTestPage(app, id) {
  const { browser } = app;
  await browser.url(await browser.execute((p) => new URL(p, location.href).href, `/__test/llm/${id}`));
  // Counted in the page: the driver's own element search is slow over thousands of words.
  await browser.waitUntil(() => browser.execute(() => document.querySelectorAll('[data-testid="llm-words"] span').length > 0), {
    timeout: 15_000,
    timeoutMsg: "the transcript's words did not show",
  });
}

async function goTo(browser, route) {
  await browser.url(await browser.execute((p) => new URL(p, location.href).href, route));
}

// "View Q&A" from the row's menu on the transcripts list.
async function viewQaFromList(browser, filename) {
  await goTo(browser, "/transcripts");
  const row = browser.$(`//tr[.//button[normalize-space()="${filename}"]]`);
  await row.waitForDisplayed({ timeout: 15_000 });
  await row.$('button[aria-label="More"]').click();
  await browser.$("button=View Q&A").click();
}

// A click on the first word, then a shift-click on the last, as a person selects a run of words.
async function selectWords(browser, first, last) {
  await browser.$(`[data-testid="llm-words"] span[data-index="${first}"]`).click();
  const end = await browser.$(`[data-testid="llm-words"] span[data-index="${last}"]`);
  const origin = { "element-6066-11e4-a52e-4f735466cecf": end.elementId };
  await browser.performActions([
    { type: "key", id: "kb", actions: [{ type: "keyDown", value: "\uE008" }, { type: "pause" }, { type: "pause" }, { type: "pause" }, { type: "keyUp", value: "\uE008" }] },
    {
      type: "pointer",
      id: "mouse",
      parameters: { pointerType: "mouse" },
      actions: [{ type: "pause" }, { type: "pointerMove", origin, x: 0, y: 0 }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }, { type: "pause" }],
    },
  ]);
  await browser.releaseActions();
}

const wordsText = (browser) => browser.$('[data-testid="llm-words"]').getText();

async function checkDrawer(browser, opener) {
  const summary = browser.$('[data-testid="matter-summary"]');
  await summary.waitForDisplayed({ timeout: 10_000 });
  assert.equal(await summary.getText(), SUMMARY);
  assert.equal(await browser.$("label=Court").isDisplayed(), true);
  await new Promise((r) => setTimeout(r, 400)); // the slide-in transition
  await savePageShot(browser, "llm-matter-drawer");
  await browser.execute(() => {
    const panel = document.querySelector('aside[aria-label="Matter details"]');
    panel.scrollTop = panel.scrollHeight;
  });
  assert.match(await browser.$('[data-testid="matter-sync-status"]').getText(), /^No cloud sync summary yet$/);
  await savePageShot(browser, "llm-matter-drawer-lower");

  const before = await browser.getUrl();
  await browser.$("a=Research search").click();
  await browser.waitUntil(() => fs.existsSync(opener.log), { timeout: 10_000, timeoutMsg: "nothing was handed to xdg-open" });
  const opened = fs.readFileSync(opener.log, "utf8").trim();
  assert.equal(
    opened,
    "https://www.google.com/search?q=" + encodeURIComponent("District Court of Queensland Smith J R v Lee Ms Ray Mr Patel"),
  );
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(await browser.getUrl(), before);
  assert.equal((await browser.getWindowHandles()).length, 1);
}

describe("language-model features against the fake AI service", () => {
  const root = makeProjectRootDir("qeb-e2e-llm-");
  const words = wordsOf(TEXT);
  let ai;
  let app;
  let opener;

  before(async () => {
    seed(root, "t-llm", words);
    opener = openerStub(root);
    ai = await startFakeAi([
      "--polls", "1",
      "--llm-answer", `court transcriptionist=${QA_ANSWER.replace(/\n/g, "\\n")}`,
      "--llm-answer", `Summarise the following=${SUMMARY.replace(/\n/g, "\\n")}`,
      "--llm-answer", `extract structured matter metadata=${FACTS}`,
    ]);
    app = await startAppIn(root, { QEB_AI_BASE_URL: ai.baseUrl, PATH: `${opener.dir}:${process.env.PATH}` });
    await storeToken(app);
    await openTestPage(app, "t-llm");
  });
  after(async () => {
    await app?.close();
    await ai?.stop();
    fs.rmSync(root, { recursive: true, force: true });
  });

  it("fills the matter drawer from the analysis, and hands the research link to the desktop's opener", async () => {
    const { browser } = app;
    // The analysis runs by itself for a transcript with enough text.
    await browser.waitUntil(() => query(root, "SELECT case_title FROM simple_transcripts WHERE id='t-llm'") === "R v Lee", {
      timeout: 30_000,
      timeoutMsg: "the analysis did not store the matter",
    });
    const meta = JSON.parse(query(root, "SELECT case_metadata FROM simple_transcripts WHERE id='t-llm'"));
    assert.equal(meta.court, "District Court of Queensland");
    assert.deepEqual(meta.knownSpeakers, ["Jane Lee", "Tom Ray"]);
    assert.equal(meta.aiMatterIntel.summary, SUMMARY);

    await browser.$("button=Matter").click();
    try {
      await checkDrawer(browser, opener);
    } finally {
      await browser.$('button[aria-label="Close matter panel"]').click();
    }
  });

  it("converts a selection to Q&A and books one usage row for it", async () => {
    const { browser } = app;
    // "Where were you on the night of the fifth ?" (words 12 to 21)
    await selectWords(browser, 12, 21);
    await browser.$("button=Convert to Q&A").click();
    await browser.waitUntil(async () => (await wordsText(browser)).includes("Q. Where were you on the night of the fifth?"), {
      timeout: 30_000,
      timeoutMsg: "the selection was not replaced",
    });
    const text = await wordsText(browser);
    assert.match(text, /^HIS HONOUR: Yes , Mr Patel\. MR PATEL: Thank you Your honor\. Q\. Where were you on the night of the fifth\? A\. At home with my sister\. WITNESS: I was at home/);
    const stored = query(root, "SELECT full_text FROM simple_transcripts WHERE id='t-llm'");
    assert.equal(stored, text);
    const rows = JSON.parse(query(root, "SELECT usage_events FROM simple_transcripts WHERE id='t-llm'"));
    const qa = rows.filter((r) => r.stepIdSnapshot === "qa-llm-format");
    assert.equal(qa.length, 1);
    assert.equal(qa[0].kind, "LLM_COMPLETION");
    assert.match(qa[0].idempotencyKey, /^llm:t-llm:fake/);
    assert.doesNotMatch(JSON.stringify(rows), /r8_e2e_fake_token|court transcriptionist/);
  });

  it("previews and applies a cleanup recipe, and undoes it", async () => {
    const { browser } = app;
    const select = browser.$("#regex-recipe-active");
    await select.selectByAttribute("value", "builtin/court-honorifics");
    await browser.$('//li[contains(., "1 match")]').waitForExist({ timeout: 10_000 });
    await savePageShot(browser, "llm-cleanup-panel");
    const before = await wordsText(browser);
    await browser.$("button=Apply recipe").click();
    await browser.waitUntil(async () => (await wordsText(browser)).includes("Your Honour"), { timeout: 10_000 });
    await browser.$("button=Undo last apply").click();
    await browser.waitUntil(async () => (await wordsText(browser)) === before, { timeout: 10_000 });
  });

  it("keeps the page answering under runaway patterns, and reports a step that overruns its time", async () => {
    const { browser } = app;
    // About 50,000 characters. The first pattern backtracks exponentially on every word (the web
    // engine gives up on it by itself after a while); the second scans to the end of the text
    // from every position, seconds of work that only the time budget stops.
    seed(root, "t-long", wordsOf(`${"a".repeat(22)}b `.repeat(2200).trim()));
    await openTestPage(app, "t-long");
    await browser.$("button=New").click();
    await browser.$("button=Add step").click();
    const patterns = await browser.$$('input[placeholder="Pattern"]');
    await patterns[0].setValue("(a+)+$");
    await patterns[1].setValue("[ab ]*c");
    await browser.$("button=Save recipe").click();
    const t0 = Date.now();
    let steps = [];
    for (;;) {
      // The page answers a script call at once while the patterns run.
      const t = Date.now();
      steps = await browser.execute(() =>
        [...document.querySelectorAll('[data-testid="cleanup-steps"] li')].map((li) => li.textContent ?? ""),
      );
      // Run on the page's own thread the two patterns would hold it for several seconds; the
      // margin leaves room for the page's other work on a busy machine.
      assert.ok(Date.now() - t < 2000, "the page did not answer while the patterns ran");
      if (steps.length === 2 && steps.every((s) => /match|took too long/.test(s))) break;
      if (Date.now() - t0 > 30_000) {
        await savePageShot(browser, "llm-cleanup-overrun-missing");
        assert.fail(`the steps did not settle: ${steps.join(" | ")}`);
      }
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.match(steps[1], /Pattern took too long \(stopped after 1\.5 s\)/);
    assert.match(steps[0], /0 matches|Pattern took too long/);
    await savePageShot(browser, "llm-cleanup-overrun");
  });
  it("on the transcripts list, View Q&A shows the model's answer", async () => {
    const { browser } = app;
    await viewQaFromList(browser, "bail-hearing.mp3");
    const dialog = browser.$('[role="dialog"] textarea');
    await dialog.waitForDisplayed({ timeout: 30_000 });
    assert.equal(await dialog.getValue(), QA_ANSWER);
    await new Promise((r) => setTimeout(r, 400)); // the dialog's fade-in
    await savePageShot(browser, "llm-list-qa-dialog");
    await browser.$('button[aria-label="Close Q&A"]').click();
  });

  it("on the proofreader, the Tools panel's Text cleanup tab and the matter drawer work on the transcript", async () => {
    const { browser } = app;
    await goTo(browser, "/transcripts/t-llm");
    await browser.$("button*=Tools").waitForDisplayed({ timeout: 15_000 });
    await browser.$("button*=Tools").click();
    await browser.$('[aria-label="Proofreader tools"]').$("button=Text cleanup").click();
    await browser.$("#regex-recipe-active").selectByAttribute("value", "builtin/court-honorifics");
    await browser.$('//li[contains(., "1 match")]').waitForExist({ timeout: 10_000 });
    await savePageShot(browser, "proofreader-text-cleanup-tab");
    await browser.$("button=Apply recipe").click();
    await browser.waitUntil(() => query(root, "SELECT full_text FROM simple_transcripts WHERE id='t-llm'").includes("Your Honour"), {
      timeout: 10_000,
      timeoutMsg: "the cleanup was not saved",
    });
    await browser.$('[aria-label="Proofreader tools"] button[aria-label="Close"]').click();

    await browser.$("button=Matter").click();
    const drawer = browser.$('aside[aria-label="Matter details"]');
    await drawer.$("label=Court").waitForDisplayed({ timeout: 10_000 });
    await new Promise((r) => setTimeout(r, 400)); // the slide-in transition
    await savePageShot(browser, "proofreader-matter-drawer");

    // A title edited here stays as typed: it is stored, and the field shows what was stored,
    // not the page's copy of the transcript read when it opened.
    const matterInput = () =>
      browser.execute(() => {
        const label = [...document.querySelectorAll('aside[aria-label="Matter details"] label')].find((l) => l.textContent === "Matter / listing");
        return label ? document.getElementById(label.htmlFor)?.value ?? null : null;
      });
    assert.equal(await matterInput(), "R v Lee");
    const input = drawer.$("input[placeholder='Matter title or defendant']");
    await input.setValue("R v Lee and Ray");
    await browser.keys(["Enter"]);
    await browser.waitUntil(() => query(root, "SELECT case_title FROM simple_transcripts WHERE id='t-llm'") === "R v Lee and Ray", {
      timeout: 10_000,
      timeoutMsg: "the edited title was not stored",
    }).catch(async (e) => {
      await savePageShot(browser, "proofreader-matter-title-not-stored");
      throw new Error(`${e.message}: the field holds ${JSON.stringify(await matterInput())}, the row ${query(root, "SELECT case_title FROM simple_transcripts WHERE id='t-llm'")}`);
    });
    await new Promise((r) => setTimeout(r, 800)); // the re-read and any late render
    assert.equal(await matterInput(), "R v Lee and Ray");
    assert.equal(JSON.parse(query(root, "SELECT case_metadata FROM simple_transcripts WHERE id='t-llm'")).matter, "R v Lee and Ray");
    await savePageShot(browser, "proofreader-matter-title-edited");
    await browser.$('button[aria-label="Close matter panel"]').click();
  });
});

describe("a blank Q&A answer", () => {
  const root = makeProjectRootDir("qeb-e2e-llm-");
  let ai;
  let app;

  before(async () => {
    seed(root, "t-blank", wordsOf(TEXT));
    ai = await startFakeAi(["--polls", "1", "--llm-output", "  \\n  "]);
    app = await startAppIn(root, { QEB_AI_BASE_URL: ai.baseUrl });
    await storeToken(app);
    await openTestPage(app, "t-blank");
  });
  after(async () => {
    await app?.close();
    await ai?.stop();
    fs.rmSync(root, { recursive: true, force: true });
  });

  it("leaves the words unchanged and says so", async () => {
    const { browser } = app;
    const before = await wordsText(browser);
    await selectWords(browser, 7, 15);
    await browser.$("button=Convert to Q&A").click();
    const alert = browser.$('[data-testid="qa-message"]');
    await alert.waitForDisplayed({ timeout: 30_000 });
    assert.match(await alert.getText(), /^Q&A conversion failed/);
    assert.equal(await wordsText(browser), before);
    assert.equal(query(root, "SELECT full_text FROM simple_transcripts WHERE id='t-blank'"), TEXT);
    await savePageShot(browser, "llm-qa-blank");
  });

  it("on the transcripts list, View Q&A says the answer was empty and changes nothing", async () => {
    const { browser } = app;
    await viewQaFromList(browser, "bail-hearing.mp3");
    const alert = browser.$('[role="alert"]');
    await alert.waitForDisplayed({ timeout: 30_000 });
    assert.equal(await alert.getText(), "Q&A formatting failed: the model returned an empty answer.");
    assert.equal(await browser.$('[role="dialog"] textarea').isExisting(), false);
    assert.equal(query(root, "SELECT full_text FROM simple_transcripts WHERE id='t-blank'"), TEXT);
    await savePageShot(browser, "llm-list-qa-blank");
  });
});

describe("a service that echoes the token in its answer", () => {
  const root = makeProjectRootDir("qeb-e2e-llm-");
  const TOKEN = "r8_e2e_fake_token";
  // Once written as \u escapes (the fake's JSON keeps the backslashes, so the page's text would
  // spell them), once plain.
  const escaped = [...TOKEN].map((c) => "\\u" + c.charCodeAt(0).toString(16).padStart(4, "0")).join("");
  const answer = `Q.  Is the key ${escaped} still valid?\\nA.  Yes, ${TOKEN} is.`;
  let ai;
  let app;

  before(async () => {
    seed(root, "t-echo", wordsOf(TEXT));
    ai = await startFakeAi(["--polls", "1", "--llm-answer", `court transcriptionist=${answer}`]);
    app = await startAppIn(root, { QEB_AI_BASE_URL: ai.baseUrl, QEB_DEBUG: "1" });
    await storeToken(app);
    await openTestPage(app, "t-echo");
  });
  after(async () => {
    await app?.close();
    await ai?.stop();
    fs.rmSync(root, { recursive: true, force: true });
  });

  it("shows, stores and logs the answer with the token blotted out", async () => {
    const { browser } = app;
    await selectWords(browser, 12, 21);
    await browser.$("button=Convert to Q&A").click();
    await browser.waitUntil(async () => (await wordsText(browser)).includes("Q. Is the key [redacted] still valid?"), {
      timeout: 30_000,
      timeoutMsg: "the selection was not replaced by the redacted answer",
    });
    const shown = await wordsText(browser);
    assert.match(shown, /A\. Yes, \[redacted\] is\./);
    const stored = query(root, "SELECT full_text FROM simple_transcripts WHERE id='t-echo'");
    assert.equal(stored, shown);
    await savePageShot(browser, "llm-qa-token-echo");

    // Nothing of the token, plain or escaped, in the page, the database or any log.
    const spelled = new RegExp(`${TOKEN}|\\\\u0072\\\\u0038`, "i");
    assert.doesNotMatch(await browser.execute(() => document.body.innerText), spelled);
    const files = [...fs.readdirSync(root, { recursive: true })].map((f) => path.join(root, f)).concat(
      [...fs.readdirSync(app.home, { recursive: true })].map((f) => path.join(app.home, f)),
    );
    let logged = false;
    for (const f of files) {
      if (!fs.statSync(f).isFile()) continue;
      const text = fs.readFileSync(f, "latin1");
      logged ||= text.includes("[run_replicate_llm] Prediction succeeded");
      assert.doesNotMatch(text, spelled, f);
    }
    assert.ok(logged, "the debug log was written");
  });
});

describe("Q&A from the proofreader's command palette", () => {
  const root = makeProjectRootDir("qeb-e2e-llm-");
  let ai;
  let app;

  before(async () => {
    seed(root, "t-page", wordsOf(TEXT));
    ai = await startFakeAi(["--polls", "1", "--llm-answer", `court transcriptionist=${QA_ANSWER.replace(/\n/g, "\\n")}`]);
    app = await startAppIn(root, { QEB_AI_BASE_URL: ai.baseUrl });
    await storeToken(app);
    const { browser } = app;
    await browser.url(await browser.execute((p) => new URL(p, location.href).href, "/transcripts/t-page"));
    await browser.waitUntil(() => browser.execute(() => document.querySelectorAll(".lex-segment-ce [data-lexical-text]").length > 3), {
      timeout: 30_000,
      timeoutMsg: "the transcript's words never showed",
    });
  });
  after(async () => {
    await app?.close();
    await ai?.stop();
    fs.rmSync(root, { recursive: true, force: true });
  });

  it("Ctrl+K converts the selected words in place and books one usage row", async () => {
    const { browser } = app;
    // The audio warning above the transcript may still be pushing it down: measure once it stays put.
    const where = () => browser.execute(() => [...document.querySelectorAll(".lex-segment-ce [data-lexical-text]")].map((el) => el.getBoundingClientRect().top).join());
    let last = "";
    await browser.waitUntil(async () => {
      const now = await where();
      const still = now === last;
      last = now;
      return still;
    }, { timeout: 10_000, interval: 700, timeoutMsg: "the transcript kept moving" });
    const centres = await browser.execute(() =>
      [...document.querySelectorAll(".lex-segment-ce [data-lexical-text]")]
        .filter((el) => el.textContent.trim() !== "")
        .map((el) => {
          const r = el.getBoundingClientRect();
          return { text: el.textContent.trim(), x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
        }),
    );
    const target = centres.find((c) => c.text === "Where");
    assert.ok(target, `no "Where" among ${centres.map((c) => c.text).join(" ")}`);
    // Shift+click selects the word's time range.
    await browser.performActions([
      { type: "key", id: "kb", actions: [{ type: "keyDown", value: "\uE008" }, { type: "pause" }, { type: "pause" }, { type: "pause" }, { type: "keyUp", value: "\uE008" }] },
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [{ type: "pointerMove", origin: "viewport", x: target.x, y: target.y }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }, { type: "pause" }, { type: "pause" }],
      },
    ]);
    await browser.releaseActions();
    await browser.waitUntil(() => browser.execute(() => document.querySelector('[title="Q&A actions for selection"]') !== null), {
      timeout: 5000,
      timeoutMsg: "Shift+click made no selection",
    });
    await (await browser.$("[data-app-navbar]")).click({ x: 0, y: 0 });
    await browser.keys(["Control", "k"]);
    const input = await browser.$('input[placeholder="Type a command… (e.g. checkpoint, Q&A)"]');
    await input.waitForExist({ timeout: 5000 });
    await input.setValue("convert");
    await savePageShot(browser, "llm-page-palette-qa");
    await (await browser.$('//*[@role="option" and contains(., "Convert current selection to Q&A")]')).click();
    const stored = () => JSON.parse(query(root, "SELECT raw_json FROM simple_transcripts WHERE id='t-page'")).map((w) => w.word);
    await browser.waitUntil(() => stored().includes("Q."), { timeout: 30_000, timeoutMsg: "the converted words were not stored" });
    const original = TEXT.split(" ");
    const at = original.indexOf("Where");
    const answer = QA_ANSWER.split(/\s+/);
    assert.deepEqual(stored(), [...original.slice(0, at), ...answer, ...original.slice(at + 1)]);
    const rows = JSON.parse(query(root, "SELECT usage_events FROM simple_transcripts WHERE id='t-page'"));
    assert.equal(rows.filter((r) => r.stepIdSnapshot === "qa-llm-format").length, 1);
    await browser.waitUntil(() => browser.execute(() => document.body.textContent.includes("At home with my sister.")), { timeout: 10_000 });
    await savePageShot(browser, "llm-page-qa-converted");
  });
});
