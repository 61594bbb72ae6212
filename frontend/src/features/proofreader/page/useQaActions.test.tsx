import type { WordJson } from "@qeb/pipeline";
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { QA_EMPTY_ANSWER_MESSAGE } from "@/services/llm";
import { llmReply } from "@/test/llmFakes";
import { QA_COPY_FAILED_MESSAGE, QA_EMPTY_COPY_MESSAGE, selectionIndexes, useQaActions } from "./useQaActions";

const w = (word: string, start: number): WordJson => ({ word, start, end: start + 0.8, speaker: "SPEAKER_00" }) as WordJson;
const WORDS = [w("Before", 0), w("what", 1), w("is", 2), w("your", 3), w("name", 4), w("After", 5)];
// Words 1..4 ("what is your name").
const SELECTION = { start: 1.2, end: 4.5 };

function setup(answer: string | Error, words: WordJson[] = WORDS) {
  const wordsRef = { current: words };
  const saveWords = vi.fn(async (next: WordJson[]) => {
    wordsRef.current = next;
  });
  const runReplicateLlm = vi.fn(async () => {
    if (answer instanceof Error) throw answer;
    return llmReply(answer);
  });
  const hook = renderHook(() => useQaActions({ api: { runReplicateLlm }, wordsRef, saveWords, transcriptId: null }));
  return { hook, wordsRef, saveWords, runReplicateLlm };
}

async function attempt(run: () => Promise<void>): Promise<unknown> {
  let error: unknown = null;
  await act(async () => {
    await run().catch((e: unknown) => (error = e));
  });
  return error;
}

let writeText: ReturnType<typeof vi.fn>;
beforeEach(() => {
  writeText = vi.fn(async () => {});
  Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
  // The fallback copy command must not rescue a refused clipboard in these tests.
  Object.defineProperty(document, "execCommand", { value: () => false, configurable: true });
});
afterEach(() => vi.restoreAllMocks());

describe("selection to word indexes", () => {
  it.each([
    ["the words the range touches", SELECTION, { startIndex: 1, endIndex: 4 }],
    ["a range touching one word's tail", { start: 0.7, end: 0.75 }, { startIndex: 0, endIndex: 0 }],
    ["a range in a gap", { start: 0.85, end: 0.95 }, null],
    ["an empty range", { start: 2, end: 2 }, null],
  ])("%s", (_name, range, expected) => expect(selectionIndexes(WORDS, range)).toEqual(expected));
});

describe("convert selection to Q&A", () => {
  it("replaces exactly the selected words with the answer and saves once", async () => {
    const s = setup("Q. What is your name?\nA. Jane.");
    expect(await attempt(() => s.hook.result.current.convert(SELECTION))).toBeNull();
    expect(s.runReplicateLlm).toHaveBeenCalledWith(expect.any(String), "what is your name", null);
    expect(s.saveWords).toHaveBeenCalledTimes(1);
    const saved = s.saveWords.mock.calls[0]![0];
    expect(saved.map((x) => x.word)).toEqual(["Before", "Q.", "What", "is", "your", "name?", "A.", "Jane.", "After"]);
    expect(saved[0]).toBe(WORDS[0]);
    expect(saved[saved.length - 1]).toBe(WORDS[5]);
    // The answer spans the audio the selection spanned.
    expect(saved[1]!.start).toBe(1);
    expect(saved[7]!.end).toBeCloseTo(4.8);
    expect(s.hook.result.current.message).toBeNull();
  });

  it.each([
    ["a blank answer", "   \n ", QA_EMPTY_ANSWER_MESSAGE],
    ["a failed call", new Error("AI service unavailable"), "AI service unavailable"],
  ])("%s leaves the words untouched and shows the message", async (_name, answer, message) => {
    const s = setup(answer);
    expect(await attempt(() => s.hook.result.current.convert(SELECTION))).toBeInstanceOf(Error);
    expect(s.saveWords).not.toHaveBeenCalled();
    expect(s.wordsRef.current).toBe(WORDS);
    expect(s.hook.result.current.message).toBe(message);
  });

  it("a selection without words asks for one and calls no model", async () => {
    const s = setup("Q. x");
    await attempt(() => s.hook.result.current.convert({ start: 0.85, end: 0.95 }));
    expect(s.runReplicateLlm).not.toHaveBeenCalled();
    expect(s.hook.result.current.message).toMatch(/Select some words/);
  });

  it.each([
    ["an edit after the selection is kept", 5, ["Before", "Q.", "Name?", "EDITED"]],
    ["an edit inside the selection refuses the answer", 2, null],
  ])("words edited while the model answers: %s", async (_name, editAt, expected) => {
    let release!: () => void;
    const s = setup("Q. Name?");
    s.runReplicateLlm.mockImplementationOnce(() => new Promise((resolve) => (release = () => resolve(llmReply("Q. Name?")))));
    const convert = s.hook.result.current.convert;
    let error: unknown = "pending";
    const done = convert(SELECTION).then(
      () => (error = null),
      (e: unknown) => (error = e),
    );
    await act(async () => {});
    s.wordsRef.current = WORDS.map((x, i) => (i === editAt ? { ...x, word: "EDITED" } : x));
    await act(async () => {
      release();
      await done;
    });
    if (expected) {
      expect(error).toBeNull();
      expect(s.saveWords.mock.calls[0]![0].map((x) => x.word)).toEqual(expected);
    } else {
      expect(error).toBeInstanceOf(Error);
      expect(s.saveWords).not.toHaveBeenCalled();
      expect(s.hook.result.current.message).toMatch(/changed while the model was answering/);
    }
  });
});

describe("copy selection as Q&A", () => {
  it("writes the formatted text to the clipboard and leaves the words alone", async () => {
    const s = setup("Q. What is your name?\nA. Jane.");
    expect(await attempt(() => s.hook.result.current.copy(SELECTION))).toBeNull();
    expect(writeText).toHaveBeenCalledWith("Q. What is your name?\nA. Jane.");
    expect(s.saveWords).not.toHaveBeenCalled();
  });

  it.each([
    ["a refused clipboard", "Q. x", QA_COPY_FAILED_MESSAGE, 1],
    ["a blank answer", "  ", QA_EMPTY_COPY_MESSAGE, 0],
  ])("%s shows a message", async (_name, answer, message, writes) => {
    writeText.mockRejectedValue(new Error("denied"));
    const s = setup(answer);
    expect(await attempt(() => s.hook.result.current.copy(SELECTION))).toBeInstanceOf(Error);
    expect(s.hook.result.current.message).toBe(message);
    expect(writeText).toHaveBeenCalledTimes(writes);
  });
});
