// The word helpers this page shares with the transcript editor. They live in the editor's
// modules; this file is the one place the page reaches them, so a change of their home touches
// one import.
import type { WordJson } from "@qeb/pipeline";

export const PARAGRAPH_MARK = "\u200b";

export function speakerDisplayLabel(raw: string | null | undefined): string {
  const label = (raw ?? "").replaceAll(PARAGRAPH_MARK, "").trim();
  return label === "" ? "SPEAKER" : label;
}

const ORIGINS = new Set(["whisperx", "llm", "user"]);
const originKey = (w: WordJson) => `${w.word}\t${Number(w.start).toFixed(4)}\t${Number(w.end).toFixed(4)}`;

/** Token origins carried over from the last stored list: a word found there by text and both
 *  times keeps (or takes) its origin; a word that is new or changed is the user's. */
export function restoreTokenOrigins(snapshot: readonly WordJson[] | null | undefined, words: WordJson[]): WordJson[] {
  if (!snapshot || snapshot.length === 0) return words;
  const byKey = new Map<string, WordJson[]>();
  for (const w of snapshot) {
    const key = originKey(w);
    const list = byKey.get(key);
    if (list) list.push(w);
    else byKey.set(key, [w]);
  }
  return words.map((w) => {
    const match = byKey.get(originKey(w))?.shift();
    if (!match) return w.tokenOrigin === "user" ? w : { ...w, tokenOrigin: "user" };
    const own = typeof w.tokenOrigin === "string" && ORIGINS.has(w.tokenOrigin) ? w.tokenOrigin : null;
    const theirs = typeof match.tokenOrigin === "string" && ORIGINS.has(match.tokenOrigin) ? match.tokenOrigin : null;
    const origin = own ?? theirs;
    return origin === null || origin === w.tokenOrigin ? w : { ...w, tokenOrigin: origin };
  });
}

/** Smoothing of word durations; identity until the editor's retiming module is wired in. */
export function polishWordTimings(words: WordJson[], _strength?: number): WordJson[] {
  return words;
}

const pad = (n: number, width = 2) => String(n).padStart(width, "0");

/** HH:MM:SS.mmm of a recording time; "00:00:00.000" for negative or non-finite times. */
export function formatClockMs(t: number): string {
  if (!Number.isFinite(t) || t < 0) return "00:00:00.000";
  const ms = Math.floor(t * 1000 + 0.000001);
  const h = Math.floor(ms / 3_600_000);
  const m = Math.floor((ms % 3_600_000) / 60_000);
  const s = Math.floor((ms % 60_000) / 1000);
  return `${pad(h)}:${pad(m)}:${pad(s)}.${pad(ms % 1000, 3)}`;
}

/** The local wall-clock time of base + t (HH:MM:SS.mmm), or the recording time without a base. */
export function formatPlayheadTime(t: number, baseMs?: number | null): string {
  if (baseMs === undefined || baseMs === null || !Number.isFinite(baseMs)) {
    const clock = formatClockMs(t);
    return clock.startsWith("00:") ? clock.slice(3) : clock;
  }
  const d = new Date(baseMs + (Number.isFinite(t) ? t : 0) * 1000);
  return `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}.${pad(d.getMilliseconds(), 3)}`;
}

export function parseIsoMillis(text: string | null | undefined): number | null {
  if (!text) return null;
  const ms = Date.parse(text);
  return Number.isFinite(ms) ? ms : null;
}
