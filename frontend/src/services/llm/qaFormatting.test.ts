import { setPipelineInvoke } from "@qeb/pipeline/invoke";
import { createFakeInvoke, installFakeTranscriptStore } from "@qeb/pipeline/testing";
import { afterEach, describe, expect, it, vi } from "vitest";
import { llmReply } from "@/test/llmFakes";
import { QA_FORMAT_PROMPT, formatAsQa } from "./qaFormatting";
import { QA_EMPTY_ANSWER_MESSAGE, convertWordsToQa } from "./qaConvert";

afterEach(() => setPipelineInvoke(null));

function setup(answer: string) {
  const fake = createFakeInvoke();
  const store = installFakeTranscriptStore(fake);
  store.put({ id: "t1", usageEvents: null });
  setPipelineInvoke(fake.invoke);
  const runReplicateLlm = vi.fn(async () => llmReply(answer));
  return { store, api: { runReplicateLlm } };
}

describe("the Q&A prompt", () => {
  // The lines the model is held to, in their order.
  const lines = [
    "You are a court transcriptionist assistant.",
    "VERY CONSERVATIVELY",
    "Rules for Question and Answers:",
    "The following format is adapted for the transcription:",
    "Q.  [question]",
    "A.  [answer]",
    "Example:",
    "EXTREMELY STRICT CRITERIA for Q&A formatting - ALL must be met:",
    "    1. It must be an actual witness examination",
    "    6. DO NOT apply it to:",
    "If you are unsure whether content qualifies as Q&A, DO NOT apply Q&A formatting. Leave it in original speaker format.",
    "Court Formatting Rules:",
    "never HIS/HER HONOUR",
    "Instructions:",
    "A) ",
    "F) ",
    "Return ONLY the cleaned transcript text – no commentary, no JSON, no metadata. and remove the start like 'Here is the cleaned transcript:'.",
  ];

  it("holds each fixed line, in order, and ends with the output rule", () => {
    let at = -1;
    for (const line of lines) {
      const next = QA_FORMAT_PROMPT.indexOf(line, at + 1);
      expect(next, line).toBeGreaterThan(at);
      at = next;
    }
    expect(QA_FORMAT_PROMPT.split("\n").at(-1)).toBe(lines.at(-1));
  });
});

describe("formatAsQa", () => {
  it("sends the text unchanged, returns the trimmed answer and books one row to the transcript", async () => {
    const { api, store } = setup("\n\nQ.  Your name?\nA.  Jane.  \n");
    const text = "COUNSEL: Your name?\nWITNESS: Jane.";
    expect(await formatAsQa(api, text, { transcriptId: "t1" })).toBe("Q.  Your name?\nA.  Jane.");
    expect(api.runReplicateLlm).toHaveBeenCalledWith(QA_FORMAT_PROMPT, text, null);
    expect(store.usageEvents("t1")).toMatchObject([{ kind: "LLM_COMPLETION", stepIdSnapshot: "qa-llm-format" }]);
  });

  it("books nothing without a transcript id", async () => {
    const { api, store } = setup("A.");
    await formatAsQa(api, "x");
    expect(store.usageEvents("t1")).toEqual([]);
  });
});

describe("converting selected words", () => {
  const words = ["Where", "were", "you", "At", "home", "ok"].map((word, i) => ({
    word,
    start: i,
    end: i + 1,
    speaker: "SPEAKER_01",
  }));

  it("replaces only the selection with the answer's words over the same span", async () => {
    const { api } = setup("Q.  Where were you?\nA.  At home.");
    const next = await convertWordsToQa(api, words, { startIndex: 0, endIndex: 4 }, "t1");
    expect(next.map((w) => w.word)).toEqual(["Q.", "Where", "were", "you?", "A.", "At", "home.", "ok"]);
    expect(next[0]!.start).toBe(0);
    expect(next[6]!.end).toBe(5);
    expect(next[7]).toBe(words[5]);
    expect(next[0]!.speaker).toBe("SPEAKER_01");
  });

  it.each(["", "  \n\n "])("refuses a blank answer (%j) and changes nothing", async (answer) => {
    const { api } = setup(answer);
    await expect(convertWordsToQa(api, words, { startIndex: 0, endIndex: 4 })).rejects.toThrow(QA_EMPTY_ANSWER_MESSAGE);
  });
});
