// The stored word list of a transcript (its `rawJson` column), read by every page that shows or
// plays its words. The reader is total: a missing, empty or malformed value gives no words, never
// an error.
import type { WordJson } from "@qeb/pipeline";

const ORIGINS = new Set(["whisperx", "llm", "user"]);

const isNum = (v: unknown): v is number => typeof v === "number";
const isObj = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

interface WordDefaults {
  start?: number;
  end?: number;
  speaker?: unknown;
  channel?: unknown;
}

/** One word from a stored element. A stored word keeps everything it carries (proof marks,
 *  punctuation, flags), so that saving a list never changes a word the reviewer did not touch. */
function buildWord(src: Record<string, unknown>, defaults: WordDefaults, keepFields: boolean): WordJson | null {
  const rawText = typeof src.word === "string" ? src.word : typeof src.text === "string" ? src.text : "";
  const text = rawText.trim();
  if (text === "") return null;
  const start = isNum(src.start) ? src.start : (defaults.start ?? 0);
  const end = isNum(src.end) ? src.end : (defaults.end ?? start);
  const word: WordJson = keepFields ? ({ ...src } as WordJson) : ({} as WordJson);
  word.word = text;
  word.start = start;
  word.end = end;
  const speaker = src.speaker ?? defaults.speaker;
  if (speaker !== undefined) word.speaker = speaker as string;
  else delete word.speaker;
  if (isNum(src.confidence)) word.confidence = src.confidence;
  else if (isNum(src.score)) word.confidence = src.score;
  else delete word.confidence;
  if (isNum(src.channel)) word.channel = src.channel;
  else if (isNum(defaults.channel)) word.channel = defaults.channel;
  else delete word.channel;
  if (typeof src.tokenOrigin === "string" && ORIGINS.has(src.tokenOrigin)) word.tokenOrigin = src.tokenOrigin as WordJson["tokenOrigin"];
  else delete word.tokenOrigin;
  if (keepFields) {
    // A stored word comes back as it was stored: no defaults are added, so that writing the
    // list again leaves every untouched word byte for byte as it was.
    delete (word as Record<string, unknown>).text;
  } else {
    word.punctuation = "";
    word.isFiller = false;
    word.isCorrected = false;
  }
  return word;
}

/** The stored word list (`rawJson`): words, segments with words, or segments with text. */
export function readStoredWords(rawJson: string | null | undefined): WordJson[] {
  if (typeof rawJson !== "string" || rawJson.trim() === "") return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(rawJson);
  } catch (error) {
    console.error("Failed to parse/normalise rawJson", error);
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const out: WordJson[] = [];
  for (const el of parsed) {
    if (!isObj(el)) continue;
    if (typeof el.word === "string" && (isNum(el.start) || isNum(el.end))) {
      const w = buildWord(el, {}, true);
      if (w) out.push(w);
    } else if (Array.isArray(el.words)) {
      const segStart = isNum(el.start) ? el.start : 0;
      const defaults: WordDefaults = {
        start: segStart,
        end: isNum(el.end) ? el.end : segStart,
        speaker: el.speaker,
        channel: el.channel,
      };
      for (const inner of el.words) {
        if (!isObj(inner)) continue;
        const w = buildWord(inner, defaults, true);
        if (w) out.push(w);
      }
    } else if (typeof el.text === "string" && (isNum(el.start) || isNum(el.end))) {
      const tokens = el.text.trim().split(/\s+/).filter((t) => t !== "");
      const start = isNum(el.start) ? el.start : 0;
      const end = isNum(el.end) ? el.end : start;
      const span = Math.max(0, end - start);
      tokens.forEach((token, i) => {
        const w: WordJson = {
          start: start + (i * span) / tokens.length,
          end: i === tokens.length - 1 ? end : start + ((i + 1) * span) / tokens.length,
          word: token,
        };
        if (el.speaker !== undefined) w.speaker = el.speaker as string;
        if (isNum(el.channel)) w.channel = el.channel;
        out.push(w);
      });
    }
  }
  // Array.prototype.sort is stable: equal starts keep their stored order.
  return out.sort((a, b) => (isNum(a.start) ? a.start : 0) - (isNum(b.start) ? b.start : 0));
}
