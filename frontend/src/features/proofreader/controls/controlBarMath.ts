// The control bar's arithmetic: speeds, ticks, the effective duration, chunk offsets, the
// recording-start answer and the menu's placement.

export const PLAYBACK_RATES = [0.5, 0.75, 1, 1.25, 1.5, 1.75, 2, 2.5, 3, 4] as const;

/** The next speed of the list, wrapping after the last; a speed not in the list goes to 0.5. */
export function nextPlaybackRate(rate: number): number {
  const i = PLAYBACK_RATES.findIndex((r) => Math.abs(r - rate) < 1e-9);
  if (i < 0) return PLAYBACK_RATES[0];
  return PLAYBACK_RATES[(i + 1) % PLAYBACK_RATES.length]!;
}

export function tickStep(duration: number): number {
  if (duration <= 10) return 1;
  if (duration <= 30) return 5;
  if (duration <= 90) return 10;
  if (duration <= 300) return 30;
  if (duration <= 900) return 60;
  return 300;
}

export function ticks(duration: number): number[] {
  if (!(duration > 0)) return [];
  const step = tickStep(duration);
  const out: number[] = [];
  for (let t = 0; t <= duration + 1e-9; t += step) out.push(t);
  return out;
}

export function tickLabel(t: number): string {
  const s = Math.floor(t);
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const sec = String(s % 60).padStart(2, "0");
  return h > 0 ? `${h}:${String(m).padStart(2, "0")}:${sec}` : `${m}:${sec}`;
}

const positive = (v: number | null | undefined): v is number => typeof v === "number" && Number.isFinite(v) && v > 0;

/** D: the full duration, the shared one, the record's, the peaks', else the longest layer. */
export function effectiveDuration(input: {
  totalDurationSec?: number | null;
  sharedDuration?: number | null;
  duration?: number | null;
  peaksDuration?: number | null;
  layerDurations?: readonly number[];
}): number {
  for (const v of [input.totalDurationSec, input.sharedDuration, input.duration, input.peaksDuration]) if (positive(v)) return v;
  const layers = (input.layerDurations ?? []).filter(positive);
  return layers.length > 0 ? Math.max(...layers) : 0;
}

export const isChunkedMode = (timeOffset: number | undefined, hasEndedChunk: boolean, totalDurationSec: number | undefined) =>
  typeof timeOffset === "number" && timeOffset >= 0 && (hasEndedChunk || totalDurationSec !== undefined);

export const clampJump = (t: number, delta: number, duration: number) => Math.min(Math.max(0, t + delta), duration > 0 ? duration : Math.max(0, t + delta));

/** The answer to the recording-start prompt: null clears, an ISO text sets, "invalid" refuses.
 *  Parsed by hand ("YYYY-MM-DD HH:MM:SS" in local time), so a 13th month or 30 February is
 *  refused instead of rolling over. */
export function parseRecordingStartAnswer(answer: string): string | null | "invalid" {
  const text = answer.trim();
  if (text === "") return null;
  const m = /^(\d{4})-(\d{2})-(\d{2})(?:[ T](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?)?$/.exec(text);
  if (m) {
    const [y, mo, d, h = "0", mi = "0", s = "0"] = m.slice(1).map((v) => v ?? undefined) as string[];
    const date = new Date(Number(y), Number(mo) - 1, Number(d), Number(h), Number(mi), Number(s));
    const same =
      date.getFullYear() === Number(y) &&
      date.getMonth() === Number(mo) - 1 &&
      date.getDate() === Number(d) &&
      date.getHours() === Number(h) &&
      date.getMinutes() === Number(mi) &&
      date.getSeconds() === Number(s);
    return same ? date.toISOString() : "invalid";
  }
  // Full ISO texts with a zone (what the field shows when prefilled) are taken as they are.
  if (/^\d{4}-\d{2}-\d{2}T.*(Z|[+-]\d{2}:?\d{2})$/.test(text)) {
    const ms = Date.parse(text);
    return Number.isFinite(ms) ? new Date(ms).toISOString() : "invalid";
  }
  return "invalid";
}

export function menuPosition(x: number, y: number, width: number, height: number): { left: number; top: number } {
  return {
    left: Math.min(Math.max(8, x), Math.max(8, width - 308)),
    top: Math.min(Math.max(8, y + 4), Math.max(8, height - 8)),
  };
}
