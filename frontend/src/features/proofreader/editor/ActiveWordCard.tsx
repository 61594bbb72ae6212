// The floating card with the timing diagnosis of the word under the playhead.
import { ChevronLeft, ChevronRight } from "lucide-react";
import type { WordJson } from "@qeb/pipeline";
import { activeWordCard, wordIndexAtTime, type ActiveWordCardData } from "@/domain/words/wordDiagnostics";
import { useAudioSyncSelector } from "@/features/playback";

export function ActiveWordCard({ data, seek }: { data: ActiveWordCardData; seek: (time: number, tag: string) => void }) {
  const { card, prevWordStart, nextWordStart } = data;
  return (
    <div
      title={card.tooltip}
      className="fixed right-4 z-[70] rounded-md border border-amber-500/60 bg-neutral-950/95 px-3 py-2 text-xs text-gray-200 shadow-lg"
      style={{ bottom: "calc(var(--proofreader-sticky-height, 5rem) + 0.75rem)", maxWidth: "min(22rem, calc(100vw - 2rem))" }}
    >
      <div className="flex items-center justify-between gap-2">
        <span className="font-semibold text-amber-200">Active word · ⌘T</span>
        <span className="flex gap-1">
          <button type="button" aria-label="Previous word" disabled={prevWordStart === null} onClick={() => prevWordStart !== null && seek(Math.max(0, prevWordStart), "text")} className="rounded p-0.5 hover:bg-white/10 disabled:opacity-40">
            <ChevronLeft className="h-3.5 w-3.5" />
          </button>
          <button type="button" aria-label="Next word" disabled={nextWordStart === null} onClick={() => nextWordStart !== null && seek(Math.max(0, nextWordStart), "text")} className="rounded p-0.5 hover:bg-white/10 disabled:opacity-40">
            <ChevronRight className="h-3.5 w-3.5" />
          </button>
        </span>
      </div>
      {card.originLabel && <span className="mt-1 inline-block rounded bg-amber-900/50 px-1.5 text-[10px] text-amber-100">{card.originLabel}</span>}
      <div className="mt-1 break-words text-sm text-white">{card.token}</div>
      <div className="font-mono tabular-nums text-gray-300">{card.rangeLine}</div>
      {card.suffixLine && <div className="font-mono text-gray-400">{card.suffixLine}</div>}
      <div className="mt-1 text-[10px] text-gray-500">Hover this card for full ASR / timing notes.</div>
    </div>
  );
}

/** The card follows the playhead on its own: it re-renders when another word comes under it. */
export function ActiveWordCardHost({ words, seek }: { words: WordJson[]; seek: (time: number, tag: string) => void }) {
  const index = useAudioSyncSelector((v) => wordIndexAtTime(words, v.currentTime));
  if (index < 0) return null;
  const w = words[index]!;
  const card = activeWordCard(true, words, (w.start + w.end) / 2);
  return card ? <ActiveWordCard data={card} seek={seek} /> : null;
}
