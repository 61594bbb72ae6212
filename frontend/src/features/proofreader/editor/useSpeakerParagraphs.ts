// Speaker paragraphs that follow the word list without re-deriving all of it when only some
// words were replaced in place (the listen trail marks a few words heard several times a second).
import { useRef } from "react";
import type { WordJson } from "@qeb/pipeline";
import { patchSpeakerParagraphs, type SpeakerParagraph } from "./blocks";

/** `derive(words)`, or the last result patched where that gives the same paragraphs. A new
 *  `derive` (new labels) derives afresh. */
export function useSpeakerParagraphs(words: readonly WordJson[], derive: (words: readonly WordJson[]) => SpeakerParagraph[]): SpeakerParagraph[] {
  const last = useRef<{ words: readonly WordJson[]; derive: typeof derive; paragraphs: SpeakerParagraph[] } | null>(null);
  const m = last.current;
  if (m && m.words === words && m.derive === derive) return m.paragraphs;
  const paragraphs = (m && m.derive === derive ? patchSpeakerParagraphs(m.words, m.paragraphs, words) : null) ?? derive(words);
  last.current = { words, derive, paragraphs };
  return paragraphs;
}
