// The proofreader's Q&A actions (palette and context menu): the selected stretch of words either
// converted in place by the language model or copied to the clipboard in Q&A form.
import { errorText } from "@qeb/pipeline/errors";
import type { WordJson } from "@qeb/pipeline";
import { type RefObject, useCallback, useState } from "react";
import { convertWordsToQa, formatAsQa, type LlmApi } from "@/services/llm";
import { copyText } from "@/shared/lib/copyText";
import type { TimeSelection } from "@/features/playback";
import { wordsInRange } from "../state/rangeWords";

export const QA_NO_WORDS_MESSAGE = "Select some words to convert first.";
export const QA_COPY_FAILED_MESSAGE = "Could not copy the Q&A text to the clipboard.";
export const QA_EMPTY_COPY_MESSAGE = "Q&A formatting returned an empty answer. Nothing was copied.";

export interface QaActionDeps {
  api: LlmApi;
  /** The list as it is now; a conversion answer lands on the newest list, not a stale render's. */
  wordsRef: RefObject<WordJson[]>;
  /** The page's ordered save: the converted list goes the way every other edit goes. */
  saveWords: (next: WordJson[]) => Promise<void>;
  /** The transcript the model call is booked to; null for the built-in sample. */
  transcriptId: string | null;
}

/** The first and last index of the words the time range touches, or null when it holds none. */
export function selectionIndexes(words: readonly WordJson[], range: TimeSelection): { startIndex: number; endIndex: number } | null {
  const hit = wordsInRange(words, range);
  if (hit.length === 0) return null;
  const startIndex = words.indexOf(hit[0]!);
  const endIndex = words.lastIndexOf(hit[hit.length - 1]!);
  return startIndex < 0 || endIndex < startIndex ? null : { startIndex, endIndex };
}

/** `next` (the conversion of before[startIndex..endIndex]) carried over to `current`, or null
 *  when `current` no longer holds those very words in a row. */
function spliceOnto(current: WordJson[], before: WordJson[], at: { startIndex: number; endIndex: number }, next: WordJson[]): WordJson[] | null {
  if (current === before) return next;
  const count = at.endIndex - at.startIndex + 1;
  const from = current.indexOf(before[at.startIndex]!);
  if (from < 0) return null;
  for (let k = 0; k < count; k++) if (current[from + k] !== before[at.startIndex + k]) return null;
  const replaced = next.slice(at.startIndex, next.length - (before.length - at.endIndex - 1));
  return [...current.slice(0, from), ...replaced, ...current.slice(from + count)];
}

// Only a thrown Error carries a message meant for this banner; anything else gets the plain fallback.
const failureText = (error: unknown, fallback: string) => (error instanceof Error ? errorText(error) : "") || fallback;

/** The two callbacks and the message of the last failure. A failure shows its message and
 *  rejects, so the menu or palette that started it stays open for another try. */
export function useQaActions({ api, wordsRef, saveWords, transcriptId }: QaActionDeps) {
  const [message, setMessage] = useState<string | null>(null);

  const fail = useCallback((text: string): never => {
    setMessage(text);
    throw new Error(text);
  }, []);

  const convert = useCallback(
    async (range: TimeSelection) => {
      setMessage(null);
      const before = wordsRef.current ?? [];
      const at = selectionIndexes(before, range);
      if (!at) return fail(QA_NO_WORDS_MESSAGE);
      let next: WordJson[];
      try {
        next = await convertWordsToQa(api, before, at, transcriptId);
      } catch (error) {
        return fail(failureText(error, "Q&A conversion failed. Nothing was changed."));
      }
      // Edits made while the model was answering must not be thrown away by its answer: the
      // answer lands on the newest list, as long as the selected words are still there as they were.
      const merged = spliceOnto(wordsRef.current ?? [], before, at, next);
      if (!merged) return fail("The selected words changed while the model was answering. Nothing was converted; try again.");
      await saveWords(merged);
    },
    [api, wordsRef, saveWords, transcriptId, fail],
  );

  const copy = useCallback(
    async (range: TimeSelection) => {
      setMessage(null);
      const selected = wordsInRange(wordsRef.current ?? [], range);
      if (selected.length === 0) return fail("Select some words to copy first.");
      let text: string;
      try {
        text = await formatAsQa(api, selected.map((w) => w.word).join(" "), { transcriptId });
      } catch (error) {
        return fail(failureText(error, "Q&A formatting failed."));
      }
      if (text.trim() === "") return fail(QA_EMPTY_COPY_MESSAGE);
      try {
        await copyText(text);
      } catch {
        fail(QA_COPY_FAILED_MESSAGE);
      }
    },
    [api, wordsRef, transcriptId, fail],
  );

  return { convert, copy, message, dismissMessage: useCallback(() => setMessage(null), []) };
}

/** The last Q&A failure, until dismissed or the next try. */
export function QaMessage({ message, onDismiss }: { message: string | null; onDismiss: () => void }) {
  if (!message) return null;
  return (
    <div role="alert" data-proofreader-qa-message="" className="fixed right-4 bottom-28 z-50 flex w-80 items-start gap-2 rounded-lg border border-red-500/40 bg-card p-3 text-sm shadow-xl">
      <p className="flex-1">{message}</p>
      <button type="button" className="text-xs" title="Dismiss" onClick={onDismiss}>
        ✕
      </button>
    </div>
  );
}
