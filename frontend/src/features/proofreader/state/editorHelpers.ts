// The word helpers this page shares with the transcript editor, reached from one place.
import type { WordJson } from "@qeb/pipeline";
import { polishWordTimings as polish } from "@/domain/words/wordRetiming";

export {
  PARAGRAPH_MARK,
  formatClockMs,
  formatPlayheadTime,
  parseIsoMillis,
  restoreTokenOrigins,
  speakerDisplayLabel,
} from "@/domain/words/wordDiagnostics";
export { isSettled, wordsInRange } from "@/domain/words/wordRetiming";

/** The light polish of a repair. Words that need none keep their exact times, so repairing a
 *  list twice (on load, then before a save) never moves a word the reviewer did not touch. */
export const polishWordTimings = (words: WordJson[], strength: number): WordJson[] => polish(words, strength, { keepSettled: true });
