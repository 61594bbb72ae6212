// Channel names: which labels are still the recorder's generic ones, which speaker names are
// placeholders, and the name a channel's words suggest when one speaker clearly dominates it.
import type { ChannelConfigEntry } from "./reviewData";

const GENERIC_LABEL = /^(channel|ch|ch\.|track|mic|speaker)\s*\d+$/i;
const PLACEHOLDER_SPEAKER = /^((speaker|spk|channel|ch)[_\s-]?\d+|unknown( speaker)?|other)$/i;

export const isGenericChannelLabel = (label: string | null | undefined) => GENERIC_LABEL.test((label ?? "").trim());

export function isPlaceholderSpeaker(name: string | null | undefined): boolean {
  const clean = (name ?? "").replace(/\u200B/g, "").trim();
  return clean === "" || PLACEHOLDER_SPEAKER.test(clean);
}

export interface InferOptions {
  minDominantDurationSec?: number;
  minDominantShare?: number;
}

interface SpokenWord {
  channel?: unknown;
  speaker?: unknown;
  start?: unknown;
  end?: unknown;
}

const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

/** One name per channel index (null where no speaker dominates). */
export function inferChannelNamesFromSpeakers(words: readonly SpokenWord[], options: InferOptions = {}): Array<string | null> {
  const minSec = options.minDominantDurationSec ?? 4;
  const minShare = options.minDominantShare ?? 0.55;
  const totals = new Map<number, Map<string, number>>();
  for (const w of words) {
    if (typeof w.channel !== "number" || !Number.isFinite(w.channel) || w.channel < 0) continue;
    if (typeof w.speaker !== "string" || isPlaceholderSpeaker(w.speaker)) continue;
    const name = w.speaker.replace(/\u200B/g, "").trim();
    const length = Math.max(0, num(w.end) - num(w.start)) || 0.01;
    const byName = totals.get(w.channel) ?? new Map<string, number>();
    byName.set(name, (byName.get(name) ?? 0) + length);
    totals.set(w.channel, byName);
  }
  if (totals.size === 0) return [];
  const out: Array<string | null> = new Array(Math.max(...totals.keys()) + 1).fill(null);
  for (const [ch, byName] of totals) {
    let sum = 0;
    let best: [string, number] | null = null;
    for (const [name, sec] of byName) {
      sum += sec;
      if (!best || sec > best[1]) best = [name, sec];
    }
    if (best && sum > 0 && best[1] >= minSec && best[1] / sum >= minShare) out[ch] = best[0];
  }
  return out;
}

/** Configured labels that differ from the default "Channel n", by index. */
export function configuredChannelLabels(config: readonly ChannelConfigEntry[]): Array<string | null> {
  const max = config.reduce((m, e) => Math.max(m, e.index), -1);
  const out: Array<string | null> = new Array(max + 1).fill(null);
  for (const e of config) {
    const label = (e.label ?? "").trim();
    if (label !== "" && label !== `Channel ${e.index + 1}`) out[e.index] = label;
  }
  return out;
}

export function mergeChannelLabels(configured: ReadonlyArray<string | null>, inferred: ReadonlyArray<string | null>): Array<string | null> {
  return Array.from({ length: Math.max(configured.length, inferred.length) }, (_, i) => configured[i]?.trim() || inferred[i]?.trim() || null);
}

export const gateKey = (transcriptId: string) => `qeb_gate_ch_${transcriptId}`;

export function gatePassed(storage: Pick<Storage, "getItem"> | null, transcriptId: string): boolean {
  try {
    return storage?.getItem(gateKey(transcriptId)) === "1";
  } catch {
    return false;
  }
}

export function markGatePassed(storage: Pick<Storage, "setItem"> | null, transcriptId: string): void {
  try {
    storage?.setItem(gateKey(transcriptId), "1");
  } catch {
    /* the gate may then show again after a reload; nothing is lost */
  }
}

/** The gate shows for channel audio whose every configured label is still generic. */
export function needsChannelNaming(args: { hasChannelAudio: boolean; passed: boolean; config: readonly ChannelConfigEntry[] }): boolean {
  return args.hasChannelAudio && !args.passed && args.config.length > 0 && args.config.every((e) => isGenericChannelLabel(e.label));
}
