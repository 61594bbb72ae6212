// The transcript editor in the real program, over a transcript stored with sqlite3: typing changes
// exactly the typed word in the saved list and Ctrl+Z takes it back, a line wrapping under the
// caret moves nothing below it until the typing pauses, Enter splits a block, and awkward stored words
// (missing times, reversed spans, empty and very long words, duplicates, right-to-left text,
// combining marks, emoji) come back saved untouched. A jump far into a long transcript lands on
// its block and leaves it in place while the blocks around it are built and the ones it left
// behind are dropped.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { savePageShot, startApp } from "../lib/app.js";
import { hearingWords, openEditor, placeCaret, storeTranscript, storedWords, useTempProjectRoot } from "../../bench/editor/transcriptFixture.mjs";

const ID = "t-editor-e2e";

function fixtureWords() {
  const words = hearingWords(120, 7);
  // Awkward words in the middle of the second block's speaker run and elsewhere.
  words.splice(
    60,
    0,
    { word: "", start: 30, end: 30.1, speaker: "SPEAKER_09" },
    { word: "שלום", start: 30.1, end: 30.5, speaker: "SPEAKER_09" },
    { word: "e\u0301te\u0301", start: null, end: null, speaker: "SPEAKER_09" },
    { word: "😀👩‍👩‍👧", start: 31, end: 30.2, speaker: "SPEAKER_09", channel: 2 },
    { word: "x".repeat(5000), start: -1, end: 31.5, speaker: "SPEAKER_09" },
    { word: "again", start: 31.5, end: 31.8, speaker: "SPEAKER_09" },
    { word: "again", start: 31.5, end: 31.8, speaker: "SPEAKER_09" },
  );
  return words;
}

describe("transcript editor", () => {
  let app;
  let root;
  const original = fixtureWords();

  before(async () => {
    root = useTempProjectRoot();
    app = await startApp();
    assert.equal((await app.invoke("get_all_transcripts", {})).ok, true);
    storeTranscript(root.db, ID, original);
  });

  after(async () => {
    await app?.close();
    root?.remove();
  });

  it("shows the stored words in speaker blocks", async () => {
    const probe = await openEditor(app.browser, ID);
    assert.ok(probe.blockCount > 3, `blocks: ${probe.blockCount}`);
    const text = await app.browser.execute(() => document.querySelector(".proofreader-unified-transcript-body")?.textContent ?? "");
    for (const w of ["שלום", "e\u0301te\u0301", "😀👩‍👩‍👧"]) assert.ok(text.includes(w), w);
    await savePageShot(app.browser, "editor-open");
  });

  it("typing in a block changes exactly that word in the saved list", async () => {
    const { browser } = app;
    await placeCaret(browser, 0, 2, original[2].word.length);
    await browser.keys(["q"]);
    await browser.waitUntil(() => browser.execute(() => window.__qebEditorProbe.saves >= 1), { timeout: 10_000, timeoutMsg: "no save" });
    await browser.pause(300);
    const saved = storedWords(root.db, ID);
    assert.equal(saved.length, original.length);
    const changed = saved.map((w, i) => i).filter((i) => JSON.stringify(saved[i]) !== JSON.stringify(original[i]));
    assert.deepEqual(changed, [2]);
    assert.equal(saved[2].word, `${original[2].word}q`);
    assert.equal(saved[2].start, original[2].start);
    assert.equal(saved[2].end, original[2].end);
    assert.equal(saved[2].tokenOrigin, "user");
    await savePageShot(browser, "editor-typed");
  });

  it("Ctrl+Z takes back what was typed in a block, and the saved list follows", async () => {
    const { browser } = app;
    const savesAfter = async (n) => {
      await browser.waitUntil(() => browser.execute((k) => window.__qebEditorProbe.saves > k, n), { timeout: 10_000, timeoutMsg: "no save" });
      await browser.pause(300);
      return browser.execute(() => window.__qebEditorProbe.saves);
    };
    let saves = await browser.execute(() => window.__qebEditorProbe.saves);
    await placeCaret(browser, 0, 3, original[3].word.length);
    await browser.keys(["k"]);
    saves = await savesAfter(saves);
    assert.equal(storedWords(root.db, ID)[3].word, `${original[3].word}k`);
    await browser.keys(["Control", "z"]);
    await savesAfter(saves);
    const saved = storedWords(root.db, ID);
    assert.equal(saved.length, original.length);
    assert.equal(saved[3].word, original[3].word);
    assert.equal(saved[2].word, `${original[2].word}q`);
  });

  it("Enter splits a block: the words after the caret start a new block", async () => {
    const { browser } = app;
    const blocksBefore = await browser.execute(() => document.querySelectorAll(".proofreader-unified-transcript-body > [data-proofreader-block-index]").length);
    const savesBefore = await browser.execute(() => window.__qebEditorProbe.saves);
    // A block whose neighbours have different speakers, so the split-off words (which go to the
    // previous block's speaker) form a block of their own.
    const runs = [];
    for (const w of original) {
      if (!runs.length || runs[runs.length - 1].speaker !== w.speaker) runs.push({ speaker: w.speaker, n: 0 });
      runs[runs.length - 1].n++;
    }
    const target = runs.findIndex((r, i) => i > 0 && r.n >= 3 && runs[i + 1] && runs[i - 1].speaker !== runs[i + 1].speaker);
    assert.ok(target > 0);
    await placeCaret(browser, target, 2, 0);
    await browser.keys(["Enter"]);
    await browser.waitUntil(() => browser.execute((n) => window.__qebEditorProbe.saves > n, savesBefore), { timeout: 10_000, timeoutMsg: "no save after Enter" });
    await browser.pause(300);
    if (process.env.EDITOR_E2E_DEBUG) {
      const dbg = storedWords(root.db, ID).map((w) => `${w.word}|${JSON.stringify(w.speaker)}`).slice(35, 70);
      console.log(dbg.join("\n"), await browser.execute(() => [...document.querySelectorAll("[data-proofreader-segment-header]")].map((e) => e.textContent)));
    }
    const blocksAfter = await browser.execute(() => document.querySelectorAll(".proofreader-unified-transcript-body > [data-proofreader-block-index]").length);
    assert.equal(blocksAfter, blocksBefore + 1);
    const saved = storedWords(root.db, ID);
    assert.equal(saved.length, original.length);
    assert.equal(saved.filter((w) => typeof w.speaker === "string" && w.speaker.endsWith("\u200B")).length, 1);
    // The awkward words further on are saved exactly as they were stored.
    assert.deepEqual(saved.slice(60, 67), original.slice(60, 67));
    const focused = await browser.execute(() => document.activeElement?.closest("[data-proofreader-block-index]")?.getAttribute("data-proofreader-block-index"));
    assert.equal(focused, String(target + 1));
    await savePageShot(browser, "editor-split");
  });

  it("while playing, the word under the playhead is marked and heard words turn green", async () => {
    const { browser } = app;
    await browser.execute(() => {
      document.activeElement?.blur?.();
      window.scrollTo(0, 0);
    });
    await browser.$('[data-testid="editor-test-play"]').click();
    await browser.pause(3000);
    await browser.$('[data-testid="editor-test-play"]').click();
    const seen = await browser.execute(() => ({
      active: document.querySelectorAll('[data-proofreader-active-word="1"]').length,
      heard: [...document.querySelectorAll("[data-lexical-text]")].filter((e) => e.getAttribute("style") === "color:rgb(52,211,153)").length,
    }));
    assert.ok(seen.active <= 1);
    assert.ok(seen.heard > 0, "no word shown as heard");
    await savePageShot(browser, "editor-playback");
  });

  it("words heard while the reviewer types are stored, heard, with the typing's save", async () => {
    const { browser } = app;
    const playhead = async () => parseFloat(await browser.$('[data-testid="editor-test-time"]').getText());
    const savesBefore = await browser.execute(() => window.__qebEditorProbe.saves);
    await browser.$('[data-testid="editor-test-play"]').click();
    await browser.pause(1200);
    const typingFrom = await playhead();
    await placeCaret(browser, 0, 0, 0);
    for (let i = 0; i < 25; i++) {
      await browser.keys(["z"]);
      await browser.pause(100);
    }
    const typingTo = await playhead();
    await browser.waitUntil(() => browser.execute((n) => window.__qebEditorProbe.saves > n, savesBefore), { timeout: 10_000, timeoutMsg: "no save after typing" });
    await browser.$('[data-testid="editor-test-play"]').click();
    await browser.pause(300);
    const saved = storedWords(root.db, ID);
    assert.ok(saved[0].word.startsWith("z".repeat(25)), saved[0].word);
    // Heard a second behind the playhead while the keys came (a margin either side for the pace).
    const heardWhileTyping = saved.filter((w) => Number.isFinite(w.end) && w.end > typingFrom - 0.5 && w.end < typingTo - 1.5);
    assert.ok(heardWhileTyping.length > 0, `no word ended in (${typingFrom - 0.5}, ${typingTo - 1.5})`);
    for (const w of heardWhileTyping) assert.equal(w.confirmedAs, "auto", `${w.word} at ${w.end} not stored as heard`);
  });

  it("text wrapping onto a new line as the reviewer types leaves the blocks below in place under the keystroke, and a focus change moves nothing", async () => {
    const { browser } = app;
    const block = 1;
    const lastWord = await browser.execute((b) => document.querySelectorAll(`[data-proofreader-plain-transcript][data-proofreader-block-index="${b}"] [data-lexical-text]`).length - 1, block);
    await placeCaret(browser, block, lastWord, 10_000);
    // Recorded in the page in the frame after each key, whatever the driver's pace.
    const geometry = () => {
      const body = document.querySelector(".proofreader-unified-transcript-body");
      const para = body.querySelector(`[data-proofreader-plain-transcript][data-proofreader-block-index="1"] .lex-segment-paragraph`);
      const next = body.querySelector(':scope > [data-proofreader-block-index="2"]');
      return { text: para.getBoundingClientRect().height, nextTop: next.getBoundingClientRect().top + window.scrollY };
    };
    const start = await browser.execute((g) => {
      const at = new Function(`return (${g})()`);
      window.__wrapFrames = [];
      // Each key's own frame (the editor takes some keys without an input event).
      window.__wrapOnInput = () => requestAnimationFrame(() => window.__wrapFrames.push(at()));
      document.addEventListener("keydown", window.__wrapOnInput, true);
      return at();
    }, geometry.toString());
    let frames = [];
    for (let i = 0; i < 20 && !frames.some((f) => f.text > start.text); i++) {
      await browser.keys([..."ab ab ab "]);
      await browser.pause(50);
      frames = await browser.execute(() => window.__wrapFrames);
    }
    await browser.execute(() => document.removeEventListener("keydown", window.__wrapOnInput, true));
    const wrapped = frames.findIndex((f) => f.text > start.text);
    assert.ok(wrapped >= 0, "the typed text never wrapped");
    // The line the text grew by came out of the room the focused block holds.
    assert.equal(frames[wrapped].nextTop, start.nextTop, "the next block moved under the keystroke that wrapped the line");
    // After the keystroke's frame, the room is fitted to the text again: one empty line below it.
    const line = frames[wrapped].text - start.text;
    await browser.waitUntil(async () => (await browser.execute(geometry)).nextTop > start.nextTop, { timeout: 5000, timeoutMsg: "the room was not fitted after the wrap" });
    const paused = await browser.execute(geometry);
    // The commit of the typing (which moved the block's end) left the caret where it was.
    assert.equal(await browser.execute(() => document.activeElement?.closest("[data-proofreader-plain-transcript]")?.dataset.proofreaderBlockIndex), String(block));
    assert.ok(Math.abs(paused.nextTop - start.nextTop - line) <= 1, `moved ${paused.nextTop - start.nextTop} px for a ${line} px line`);
    // Leaving the block takes the room away, and that moves nothing below it (the spare line
    // hung over the next block).
    const roomOf = (b) => document.querySelector(`[data-proofreader-plain-transcript][data-proofreader-block-index="${b}"] .lex-segment-ce`).style.minHeight;
    assert.notEqual(await browser.execute(roomOf, block), "");
    await browser.execute(() => document.activeElement.blur());
    await browser.waitUntil(async () => (await browser.execute(roomOf, block)) === "", { timeout: 5000, timeoutMsg: "the room stayed after the block lost the focus" });
    const left = await browser.execute(geometry);
    assert.ok(Math.abs(left.nextTop - paused.nextTop) <= 1, `the next block moved by ${left.nextTop - paused.nextTop} px when the block lost the focus`);

    // A click on the next block while this one has the room: the next block stays where it was
    // clicked on the screen (a double click's second click lands on the same word).
    // Scrolled down a little, so that the page can scroll back (the body is the page's scroller).
    await browser.execute(() => {
      for (const el of [document.body, document.documentElement]) el.scrollTop = 150;
    });
    await placeCaret(browser, block, 0, 1);
    const word = await browser.$(`[data-proofreader-plain-transcript][data-proofreader-block-index="${block + 1}"] [data-lexical-text]:nth-of-type(2)`);
    const onScreen = () => browser.execute((el) => el.getBoundingClientRect().top, word);
    const aimed = await onScreen();
    await word.click();
    await browser.pause(300);
    assert.equal(await browser.execute(() => document.activeElement?.closest("[data-proofreader-plain-transcript]")?.dataset.proofreaderBlockIndex), String(block + 1));
    assert.ok(Math.abs((await onScreen()) - aimed) <= 1, `the clicked block moved from ${aimed} to ${await onScreen()} px`);

    // A double click on a word of the block above the focused one selects that word.
    const above = await browser.$(`[data-proofreader-plain-transcript][data-proofreader-block-index="${block}"] [data-lexical-text]:nth-of-type(2)`);
    const aimedWord = (await above.getText()).trim();
    await above.doubleClick();
    await browser.pause(300);
    assert.equal(await browser.execute(() => window.getSelection().toString().trim()), aimedWord);
  });
});

describe("a jump to a part of a long transcript not shown before", () => {
  let app;
  let root;
  const JUMP_ID = "t-editor-jump";

  before(async () => {
    root = useTempProjectRoot();
    app = await startApp();
    assert.equal((await app.invoke("get_all_transcripts", {})).ok, true);
    storeTranscript(root.db, JUMP_ID, hearingWords(8000, 5));
  });

  after(async () => {
    await app?.close();
    root?.remove();
  });

  it("lands on the block of the jump and keeps it in place while the blocks around it are built", async () => {
    const { browser } = app;
    await openEditor(browser, JUMP_ID, 60_000);
    await browser.$('[data-testid="editor-test-play"]').click();
    await browser.pause(1000);
    // The jump (to 70 % of the hearing), then what the page shows every 40 ms for 2.5 s.
    const samples = await browser.executeAsync((done) => {
      const out = [];
      const t0 = performance.now();
      document.querySelector('[data-testid="editor-test-jump"]').click();
      const t = Number.parseFloat(document.querySelector('[data-testid="editor-test-time"]').textContent);
      const blocks = [...document.querySelectorAll(".proofreader-unified-transcript-body > [data-block-key]")];
      const target = blocks.findIndex((b) => Number(b.dataset.rowStart) <= t + 0.01 && t - 0.01 <= Number(b.dataset.rowEnd));
      const sample = () => {
        const body = document.querySelector(".proofreader-unified-transcript-body");
        const el = body.children[target];
        const built = [...body.children].map((c, i) => (c.dataset.spacer === undefined ? i : -1)).filter((i) => i >= 0);
        out.push({
          ms: performance.now() - t0,
          target,
          top: el.getBoundingClientRect().top,
          editor: !!el.querySelector('.lex-segment-ce[contenteditable="true"]'),
          built: built.length,
          firstBuilt: built[0],
          lastBuilt: built.at(-1),
        });
        if (performance.now() - t0 < 2500) setTimeout(sample, 40);
        else done({ samples: out, view: innerHeight, count: blocks.length });
      };
      sample();
    });
    await browser.execute(() => document.querySelector('[data-testid="editor-test-play"]').click());
    const { samples: seen, view, count } = samples;
    const settled = seen.filter((s) => s.ms > 900);
    const last = seen.at(-1);
    console.log(`jump to block ${last.target} of ${count}: top ${settled[0].top.toFixed(1)} → ${last.top.toFixed(1)} px, built ${seen.map((s) => s.built).join(" ")}`);
    assert.ok(last.target > count / 2, `the jump went to block ${last.target} of ${count}`);
    assert.ok(settled[0].top > 0 && settled[0].top < view * 0.6, `the block of the jump is at ${settled[0].top} px in a ${view} px window`);
    // Up to 2 px: the window scrolls by whole pixels while the heights around it are fractional.
    for (const s of settled) assert.ok(Math.abs(s.top - settled[0].top) <= 2, `the block moved to ${s.top} px at ${Math.round(s.ms)} ms (was at ${settled[0].top})`);
    assert.ok(last.editor, "the block of the jump has no editor");
    // The blocks near the start, shown before the jump, are no longer built.
    assert.ok(last.firstBuilt > last.target - 80, `block ${last.firstBuilt} still built, far above block ${last.target}`);
    await savePageShot(browser, "editor-after-jump");
  });
});
