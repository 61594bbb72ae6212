// Converting a run of words to question-and-answer form in place: the selected words go to the
// model, and its answer, spread over the same stretch of audio, takes their place.

import type { TimedWord } from "@/domain/textCleanup";
import { wordsFromLines, type WordJson } from "@/domain/words/wordRetiming";
import type { LlmApi } from "./llmUsage";
import { formatAsQa } from "./qaFormatting";

export const QA_EMPTY_ANSWER_MESSAGE = "Q&A conversion failed: the model returned an empty answer. Nothing was changed.";

export class QaConversionError extends Error {}

/** The word list with words[startIndex..endIndex] replaced by the model's Q&A form. A blank
 *  answer is a failure: it would otherwise delete the selected words. */
export async function convertWordsToQa<W extends TimedWord>(
  api: LlmApi,
  words: readonly W[],
  range: { startIndex: number; endIndex: number },
  transcriptId?: string | null,
): Promise<W[]> {
  const selected = words.slice(range.startIndex, range.endIndex + 1);
  if (selected.length === 0) throw new QaConversionError("Select some words to convert first.");
  const text = selected.map((w) => (typeof w.word === "string" ? w.word : "")).join(" ");
  const answer = await formatAsQa(api, text, { transcriptId });
  if (answer.trim() === "") throw new QaConversionError(QA_EMPTY_ANSWER_MESSAGE);
  const first = selected[0]!;
  const last = selected[selected.length - 1]!;
  const start = typeof first.start === "number" ? first.start : 0;
  const end = typeof last.end === "number" ? last.end : start;
  const replaced = wordsFromLines(answer, start, end, first as unknown as WordJson) as unknown as W[];
  return [...words.slice(0, range.startIndex), ...replaced, ...words.slice(range.endIndex + 1)];
}
