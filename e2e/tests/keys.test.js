// The proofreader's keyboard and selection tools in the real program, on the built-in sample:
// J steps back one second, Space plays and pauses, Ctrl+↑/↓ set the speed, the focused waveform's
// arrows step 5 s, Ctrl+K finds the checkpoint actions, a right-click on a selected word
// opens the menu whose inspector shows that word and whose preview plays the word's range; a
// stored hearing asks for channel names.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { useTempProjectRoot } from "../../bench/editor/transcriptFixture.mjs";
import { makeAudio, makeProjectRoot, makeWords, sql } from "../../bench/proofreader/hearing.mjs";
import { savePageShot, startApp } from "../lib/app.js";
import { QEB_INVOKE, startAppIn } from "../lib/fixtures.js";
import { shiftClickAt } from "../lib/proofreader.js";

describe("proofreader keys on the built-in sample", () => {
  let app;
  let root;
  // The playhead as the control bar shows it ("hh:mm:ss.mmm / …").
  const position = async () => {
    const text = await app.browser.execute(() => document.querySelector('[data-testid="control-bar-position"]')?.textContent ?? "");
    const m = /^(\d+):(\d+):(\d+\.\d+)/.exec(text);
    return m ? Number(m[1]) * 3600 + Number(m[2]) * 60 + Number(m[3]) : Number.NaN;
  };
  // A click outside the transcript takes the caret out of the editor, as a person would.
  const clickOutside = async () => (await app.browser.$("[data-app-navbar]")).click({ x: 0, y: 0 });

  before(async () => {
    root = useTempProjectRoot();
    app = await startApp();
    const { browser } = app;
    await browser.url(await browser.execute((p) => new URL(p, location.href).href, "/transcripts/__qeb_browser_sample__"));
    await browser.waitUntil(() => browser.execute(() => document.querySelectorAll(".lex-segment-ce [data-lexical-text]").length > 3), {
      timeout: 30_000,
      timeoutMsg: "the sample's words never showed",
    });
  });

  after(async () => {
    await app?.close();
    root?.remove();
  });

  it("J moves playback exactly 1 s back", async () => {
    const { browser } = app;
    await clickOutside();
    await browser.keys(["ArrowRight"]);
    await browser.keys(["ArrowRight"]);
    await browser.waitUntil(async () => (await position()) === 4, { timeout: 5000, timeoutMsg: "→ did not seek to 4 s" });
    const before = await position();
    await browser.keys(["j"]);
    await browser.waitUntil(async () => (await position()) < before - 0.5, { timeout: 5000, timeoutMsg: "J did not move back" });
    await browser.pause(300);
    assert.equal(before - (await position()), 1);
  });

  it("Space plays and pauses, Ctrl+↑/↓ set the speed, and ← on the focused waveform steps 5 s", async () => {
    const { browser } = app;
    await clickOutside();
    const speed = () => browser.execute(() => document.querySelector('[title="Cycle playback speed"]')?.textContent ?? "");
    const playLabel = () => browser.execute(() => document.querySelector('[aria-label="Play"], [aria-label="Pause"]')?.getAttribute("aria-label"));
    await browser.keys(["Control", "ArrowUp"]);
    await browser.waitUntil(async () => (await speed()) === "1.1×", { timeout: 5000, timeoutMsg: "Ctrl+↑ did not raise the speed" });
    await browser.keys(["Control", "ArrowDown"]);
    await browser.waitUntil(async () => (await speed()) === "1×", { timeout: 5000, timeoutMsg: "Ctrl+↓ did not lower the speed" });

    await browser.keys([" "]);
    await browser.waitUntil(async () => (await playLabel()) === "Pause", { timeout: 5000, timeoutMsg: "Space did not start playback" });
    await browser.keys([" "]);
    await browser.waitUntil(async () => (await playLabel()) === "Play", { timeout: 5000, timeoutMsg: "Space did not pause" });

    // A click on the waveform seeks there and gives it the focus; its arrows then step 5 s, while
    // the page's other keys (End) still work. The sample is 5.148 s long.
    const end = 5.148;
    await (await browser.$("[data-composite-waveform]")).click();
    await browser.keys(["End"]);
    await browser.waitUntil(async () => (await position()) === end, { timeout: 5000, timeoutMsg: "End on the waveform did not go to the end" });
    await browser.keys(["ArrowLeft"]);
    await browser.waitUntil(async () => (await position()) < end - 0.5, { timeout: 5000, timeoutMsg: "← on the waveform did not seek" });
    // The shown position follows the audio, which lands on its frames (a few hundredths of a second).
    assert.ok(Math.abs((await position()) - (end - 5)) < 0.1, `← on the waveform went to ${await position()} s`);
    await savePageShot(browser, "keys-waveform-focused");
    // Away from the waveform ← is the page's 2 s step again.
    await clickOutside();
    await browser.keys(["End"]);
    await browser.waitUntil(async () => (await position()) === end, { timeout: 5000, timeoutMsg: "End did not go to the end" });
    await browser.keys(["ArrowLeft"]);
    await browser.waitUntil(async () => (await position()) < end - 0.5, { timeout: 5000, timeoutMsg: "← did not seek" });
    assert.ok(Math.abs((await position()) - (end - 2)) < 0.1, `← went to ${await position()} s`);
  });

  it("Ctrl+K opens the palette and filtering \"check\" shows the checkpoint actions", async () => {
    const { browser } = app;
    await clickOutside();
    await browser.keys(["Control", "k"]);
    const input = await browser.$('input[placeholder="Type a command… (e.g. checkpoint, Q&A)"]');
    await input.waitForExist({ timeout: 5000 });
    await input.setValue("check");
    const labels = await browser.execute(() => [...document.querySelectorAll('[data-command-palette] [role="option"]')].map((o) => o.textContent));
    assert.deepEqual(labels, ["Next checkpointEnter", "Previous checkpointEnter", "Add checkpoint at current timeEnter"]);
    await savePageShot(browser, "keys-palette");
    await browser.keys(["Escape"]);
    await browser.waitUntil(() => browser.execute(() => !document.querySelector("[data-command-palette]")), { timeout: 5000, timeoutMsg: "Escape left the palette open" });
  });

  // Shift+click on a word of the first block selects its time range; a right-click on it then
  // opens the transcript's menu. Answers the word.
  const selectAndRightClick = async (index) => {
    const { browser } = app;
    // The words' centres on screen (the editor keeps the spaces in spans of their own).
    const words = await browser.execute(() =>
      [...document.querySelectorAll('[data-proofreader-block-index="0"] .lex-segment-ce [data-lexical-text]')]
        .filter((el) => el.textContent.trim() !== "")
        .map((el) => {
          const r = el.getBoundingClientRect();
          return { text: el.textContent.trim(), x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
        }),
    );
    const word = words[index];
    // Shift+click selects the word's time range (a plain click only moves the playhead).
    await shiftClickAt(browser, word);
    await browser.waitUntil(() => browser.execute(() => document.querySelector('[title="Q&A actions for selection"]') !== null), {
      timeout: 5000,
      timeoutMsg: "Shift+click made no selection",
    });
    await browser.performActions([
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [{ type: "pointerMove", origin: "viewport", x: word.x, y: word.y }, { type: "pointerDown", button: 2 }, { type: "pointerUp", button: 2 }],
      },
    ]);
    await browser.releaseActions();
    return word;
  };

  it("a right-click on a selected word opens the menu, and Inspect shows that word", async () => {
    const { browser } = app;
    const word = await selectAndRightClick(1);
    const menu = await browser.$('[role="menu"]');
    await menu.waitForExist({ timeout: 5000 });
    await savePageShot(browser, "keys-context-menu");
    await (await browser.$('//*[@role="menuitem" and normalize-space()="Inspect highlighted words JSON"]')).click();
    const inspector = await browser.$('[data-word-json-inspector] pre');
    await inspector.waitForExist({ timeout: 5000 });
    const shown = JSON.parse(await browser.execute(() => document.querySelector("[data-word-json-inspector] pre").textContent));
    assert.equal(shown.source, "contextMenu");
    assert.deepEqual(shown.words.map((w) => w.word), [word.text]);
    assert.equal(shown.wordCount, 1);
    await savePageShot(browser, "keys-inspector");
    await (await browser.$('[data-word-json-inspector] button[aria-label="Close"]')).click();
  });

  it("Play selection (preview) in the menu plays the selected word's range and stops by itself", async () => {
    const { browser } = app;
    await browser.waitUntil(() => browser.execute(() => !document.querySelector("[data-word-json-inspector] pre")), { timeout: 5000, timeoutMsg: "the inspector stayed" });
    await selectAndRightClick(3);
    const item = await browser.$('//*[@role="menuitem" and normalize-space()="Play selection (preview)"]');
    await item.waitForExist({ timeout: 5000 });
    const before = await position();
    await item.click();
    const dialog = await browser.$('[role="dialog"][aria-label="Selection audio preview"]');
    await dialog.waitForExist({ timeout: 5000 });
    assert.equal(await browser.execute(() => document.querySelector('[role="menu"]')), null, "the menu stayed open");
    // Watched from inside the page: a poll over WebDriver would miss a word's fraction of a second.
    await browser.execute(() => {
      const w = { sawPlaying: false, furthest: 0, stopped: false, elapsedAtStop: null };
      window.__menuPreview = w;
      const timer = setInterval(() => {
        const elapsed = document.querySelector("[data-preview-elapsed]")?.textContent ?? "0:00.00";
        const [m, rest] = elapsed.split(":");
        w.furthest = Math.max(w.furthest, Number(m) * 60 + Number(rest));
        const playing = !!document.querySelector('[aria-label="Pause preview"]');
        if (playing) w.sawPlaying = true;
        if (w.sawPlaying && !playing) {
          w.stopped = true;
          w.elapsedAtStop = elapsed;
          clearInterval(timer);
        }
      }, 10);
    });
    await browser.waitUntil(() => browser.execute(() => window.__menuPreview.stopped), { timeout: 10_000, interval: 100, timeoutMsg: "the preview did not play and stop" });
    const watch = await browser.execute(() => window.__menuPreview);
    const range = await browser.execute(() => document.querySelector('[role="dialog"][aria-label="Selection audio preview"]').innerText);
    console.log(`menu preview: ${JSON.stringify(watch)} ${JSON.stringify(range)}`);
    assert.ok(watch.furthest > 0, "the preview never moved");
    assert.equal(watch.elapsedAtStop, "0:00.00");
    assert.match(range, /Mix · \d+:\d{2}\.\d{2} – \d+:\d{2}\.\d{2}/);
    assert.equal(await position(), before, "the preview moved the page's playhead");
    await savePageShot(browser, "keys-range-preview");
    await (await browser.$('[aria-label="Close preview"]')).click();
    await browser.waitUntil(() => browser.execute(() => !document.querySelector('[aria-label="Selection audio preview"]')), { timeout: 5000, timeoutMsg: "the preview stayed" });
  });

  it("the palette opens the insights drawer and the laser pointer; Escape turns the pointer off", async () => {
    const { browser } = app;
    const runFromPalette = async (query) => {
      await clickOutside();
      await browser.keys(["Control", "k"]);
      const input = await browser.$('input[placeholder="Type a command… (e.g. checkpoint, Q&A)"]');
      await input.waitForExist({ timeout: 5000 });
      await input.setValue(query);
      await browser.keys(["Enter"]);
      await browser.waitUntil(() => browser.execute(() => !document.querySelector("[data-command-palette]")), { timeout: 5000, timeoutMsg: `${query} left the palette open` });
    };
    await runFromPalette("add checkpoint");
    await runFromPalette("insights");
    await browser.waitUntil(() => browser.execute(() => document.querySelector('[data-insights-drawer="open"]') !== null), { timeout: 5000, timeoutMsg: "no drawer" });
    await browser.pause(400);
    const drawer = await browser.execute(() => document.querySelector("[data-insights-drawer]").innerText);
    assert.match(drawer, /Checkpoints\s*1/);
    await savePageShot(browser, "keys-insights");
    await runFromPalette("insights");
    await runFromPalette("laser");
    await browser.performActions([{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [{ type: "pointerMove", origin: "viewport", x: 600, y: 450 }] }]);
    await browser.releaseActions();
    await browser.waitUntil(() => browser.execute(() => document.querySelector("[data-laser-marker]")?.style.left === "600px"), { timeout: 5000, timeoutMsg: "the marker did not follow" });
    await savePageShot(browser, "keys-laser");
    await browser.keys(["Escape"]);
    await browser.waitUntil(() => browser.execute(() => !document.querySelector("[data-laser-marker]")), { timeout: 5000, timeoutMsg: "Escape left the pointer on" });
  });
});

describe("channel naming before proofreading a stored hearing", () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "qeb-e2e-keys-"));
  let db;
  let app;
  before(async () => {
    const audio = makeAudio(path.join(root, "audio"), 30);
    db = makeProjectRoot(root, { seconds: 30, words: makeWords(60, 30), audio, invokeBin: QEB_INVOKE });
    app = await startAppIn(root);
    await app.browser.url(await app.browser.execute((p) => new URL(p, location.href).href, "/transcripts/t1"));
  });
  after(async () => {
    await app?.close();
    fs.rmSync(root, { recursive: true, force: true });
  });

  it("asks for names while every channel is generic, stores them and shows them on the transcript", async () => {
    const { browser } = app;
    const gate = await browser.$('[role="dialog"][aria-labelledby="channel-gate-title"]');
    await gate.waitForExist({ timeout: 20_000 });
    const inputs = await gate.$$("input");
    assert.equal(inputs.length, 4);
    const names = ["Judge", "Witness", "Prosecutor", "Defence"];
    // Typed as a person types: select the field's text, erase it (again, as a person would, if
    // the dialog took the focus back while it opened), type the name.
    const typeInto = async (input, text) => {
      await browser.waitUntil(
        async () => {
          await input.click();
          await browser.keys(["Control", "a"]);
          await browser.keys(["Backspace"]);
          return (await input.getValue()) === "";
        },
        { timeout: 5000, interval: 200, timeoutMsg: "a field could not be cleared" },
      );
      if (text) await input.addValue(text);
    };
    for (let i = 0; i < 4; i++) await typeInto(inputs[i], i < 3 ? names[i] : "");
    const go = await gate.$("button=Continue proofreading");
    assert.equal(await go.isEnabled(), false);
    await typeInto(inputs[3], names[3]);
    await savePageShot(browser, "keys-channel-gate");
    await go.click();
    await browser.waitUntil(() => browser.execute(() => !document.querySelector('[aria-labelledby="channel-gate-title"]')), { timeout: 5000, timeoutMsg: "the gate stayed" });
    await browser.waitUntil(
      () => {
        const stored = JSON.parse(sql(db, "SELECT channel_config FROM simple_transcripts WHERE id='t1'"))[0].channel_config;
        return JSON.parse(stored).map((e) => e.label).join() === names.join();
      },
      { timeout: 5000, timeoutMsg: "the names were not stored" },
    );
    await browser.waitUntil(() => browser.execute(() => document.querySelector(".proofreader-unified-transcript-body")?.innerText.includes("Witness") ?? false), {
      timeout: 5000,
      timeoutMsg: "the transcript does not show the new names",
    });
    await savePageShot(browser, "keys-channels-named");
    // Reopening in the same window asks no more.
    await browser.refresh();
    await browser.waitUntil(() => browser.execute(() => document.querySelector("[data-app-proofreader-control-bar]") !== null), { timeout: 20_000 });
    await browser.pause(1000);
    assert.equal(await browser.execute(() => document.querySelector('[aria-labelledby="channel-gate-title"]') === null), true);
  });
});
