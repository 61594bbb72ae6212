// The transcript's words grouped by the channel they were heard on, for enabled channels only:
// a click plays from just before the word, and the word under the playhead is ringed.

import { useMemo } from "react";
import type { WordJson } from "@qeb/pipeline";
import { useAudioSyncSelector } from "@/features/playback";
import { channelFileColor, type ChannelSetting } from "./channelSettings";

/** Lead-in before a word a click plays from. */
export const WORD_LEAD_IN_SEC = 0.1;
const UNASSIGNED = -1;

export const wordSeekTime = (w: Pick<WordJson, "start">) => Math.max(0, w.start - WORD_LEAD_IN_SEC);
export const isActiveWord = (w: Pick<WordJson, "start" | "end">, t: number) => w.start <= t && t < w.end;

/** Words by channel number (no number: the unassigned group), each group by start. */
export function groupWordsByChannel(words: readonly WordJson[]): Map<number, WordJson[]> {
  const groups = new Map<number, WordJson[]>();
  for (const w of words) {
    const ch = typeof w.channel === "number" && Number.isInteger(w.channel) ? w.channel : UNASSIGNED;
    const list = groups.get(ch) ?? [];
    list.push(w);
    groups.set(ch, list);
  }
  for (const list of groups.values()) list.sort((a, b) => a.start - b.start);
  return groups;
}

export function ChannelWords({ words, channels, onSeek }: { words: readonly WordJson[]; channels: readonly ChannelSetting[]; onSeek(time: number): void }) {
  const time = useAudioSyncSelector((s) => s.currentTime);
  const groups = useMemo(() => groupWordsByChannel(words), [words]);
  const enabled = channels.filter((c) => c.enabled);
  const boxes: { key: number; label: string; color: string | null; words: WordJson[] }[] = enabled
    .filter((c) => (groups.get(c.index)?.length ?? 0) > 0)
    .map((c) => ({ key: c.index, label: c.label, color: channelFileColor(c.index), words: groups.get(c.index)! }));
  const unassigned = groups.get(UNASSIGNED);
  if (unassigned && enabled.length > 0) boxes.push({ key: UNASSIGNED, label: "Unassigned", color: null, words: unassigned });
  if (words.length === 0) return null;

  return (
    <div className="space-y-2" data-channel-words>
      <div className="text-sm font-medium">Transcript by channel (volume = which mic; only enabled channels shown)</div>
      {boxes.map((b) => (
        <div key={b.key} className="rounded bg-gray-900/60 p-2" style={b.color ? { borderLeft: `3px solid ${b.color}` } : undefined} data-word-group={b.key}>
          <div className="mb-1 text-xs font-semibold" style={b.color ? { color: b.color } : undefined}>
            {b.label}
          </div>
          <div className="flex flex-wrap gap-1 text-sm">
            {b.words.map((w, i) => {
              const active = isActiveWord(w, time);
              return (
                <button
                  key={`${w.start}-${i}`}
                  type="button"
                  title={`${w.word} ${w.start.toFixed(1)}–${w.end.toFixed(1)}s`}
                  className={`rounded px-1 hover:bg-gray-700 ${active ? "ring-2 ring-white" : ""}`}
                  style={active && b.color ? { backgroundColor: `${b.color}40` } : undefined}
                  aria-current={active ? "true" : undefined}
                  onClick={() => onSeek(wordSeekTime(w))}
                >
                  {w.word}
                </button>
              );
            })}
          </div>
        </div>
      ))}
    </div>
  );
}
