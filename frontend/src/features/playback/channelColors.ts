// The colours of the four recorder channels and the channel of a run of words, shared by the
// transcript views and the waveform views.

export const CHANNEL_COLORS = ["#3b82f6", "#10b981", "#f59e0b", "#ef4444"] as const;
export const CHANNEL_COUNT = CHANNEL_COLORS.length;
export const UNKNOWN_CHANNEL_COLOR = "rgb(147, 197, 253)";

/** Jumps from the transcript land this far before a block's start. */
export const SEEK_LEAD_IN_SEC = 0.2;
/** After a save paused playback, the next play resumes this far before where it paused. */
export const PLAY_LEAD_IN_SEC = 0.35;
/** The listen trail confirms words up to this far behind the playhead. */
export const LISTEN_TRAIL_LAG_SEC = 1;

/** Words, chips and blocks: out-of-range channels take the nearest colour. */
export function channelColor(channel: number): string {
  const i = Math.floor(channel);
  const clamped = Number.isFinite(i) ? Math.min(CHANNEL_COUNT - 1, Math.max(0, i)) : 0;
  return CHANNEL_COLORS[clamped]!;
}

export function channelColorOrUnknown(channel: unknown): string {
  return typeof channel === "number" && channel >= 0 && channel <= CHANNEL_COUNT - 1
    ? channelColor(channel)
    : UNKNOWN_CHANNEL_COLOR;
}

/** Waveform layers, lanes and the mixer: channels wrap round the palette. */
export function channelLaneColor(index: number): string {
  const i = Math.floor(index);
  if (!Number.isFinite(i)) return CHANNEL_COLORS[0];
  return CHANNEL_COLORS[((i % CHANNEL_COUNT) + CHANNEL_COUNT) % CHANNEL_COUNT]!;
}

interface WithChannel {
  channel?: unknown;
}

const numericChannel = (w: WithChannel): number | null =>
  typeof w.channel === "number" && Number.isFinite(w.channel) ? w.channel : null;

/** The channel every word shares, or null. */
export function singleChannelOf(words: readonly WithChannel[]): number | null {
  if (words.length === 0) return null;
  const first = numericChannel(words[0]!);
  if (first === null) return null;
  for (const w of words) if (numericChannel(w) !== first) return null;
  return first;
}

/** The channel most words carry; a tie goes to the one met first. */
export function majorityChannelOf(words: readonly WithChannel[]): number | null {
  const counts = new Map<number, number>();
  for (const w of words) {
    const ch = numericChannel(w);
    if (ch !== null) counts.set(ch, (counts.get(ch) ?? 0) + 1);
  }
  let best: number | null = null;
  let bestCount = 0;
  // Map keeps first-insertion order, so a strict ">" keeps the earliest on a tie.
  for (const [ch, n] of counts) {
    if (n > bestCount) {
      best = ch;
      bestCount = n;
    }
  }
  return best;
}
