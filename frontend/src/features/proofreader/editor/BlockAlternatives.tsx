// Alternative wordings of a passage (re-transcriptions of a time range), shown under the block
// that holds the passage until the reviewer uses or dismisses them.
import { useMemo, useRef, useState } from "react";
import type { SelectionAlternative } from "../state/reviewData";
import type { EditorBlock } from "./blocks";
import { blockIndexOfRange } from "./blockTimes";

export interface AlternativeActions {
  use: (id: string) => void | Promise<void>;
  dismiss: (id: string) => void;
}

const sameList = (a: readonly SelectionAlternative[] | undefined, b: readonly SelectionAlternative[]) =>
  !!a && a.length === b.length && a.every((x, i) => x === b[i]);

/** The alternatives by block index, in time order; a block's list keeps its identity while it
 *  holds the same alternatives, so its view is skipped. */
export function useAlternativesByBlock(blocks: readonly EditorBlock[], alternatives: readonly SelectionAlternative[] | undefined): Map<number, readonly SelectionAlternative[]> {
  const last = useRef(new Map<string, readonly SelectionAlternative[]>());
  return useMemo(() => {
    const byIndex = new Map<number, SelectionAlternative[]>();
    const sorted = [...(alternatives ?? [])].sort((a, b) => a.range.start - b.range.start);
    for (const alt of sorted) {
      const i = blockIndexOfRange(blocks, alt.range);
      if (i < 0) continue;
      const list = byIndex.get(i) ?? [];
      list.push(alt);
      byIndex.set(i, list);
    }
    const out = new Map<number, readonly SelectionAlternative[]>();
    const kept = new Map<string, readonly SelectionAlternative[]>();
    for (const [i, list] of byIndex) {
      const key = blocks[i]!.refKey;
      const prev = last.current.get(key);
      const shown = sameList(prev, list) ? prev! : list;
      out.set(i, shown);
      kept.set(key, shown);
    }
    last.current = kept;
    return out;
  }, [blocks, alternatives]);
}

function sourceLabel(alt: SelectionAlternative, channelLabels: readonly (string | null | undefined)[] | null): string {
  if (alt.source !== "channel" || alt.channelIndex === null) return "from the mix";
  const label = channelLabels?.[alt.channelIndex]?.trim();
  return `from ${label || `Channel ${alt.channelIndex + 1}`}`;
}

export function AlternativeCard({ alt, actions, channelLabels }: { alt: SelectionAlternative; actions: AlternativeActions; channelLabels: readonly (string | null | undefined)[] | null }) {
  // Using one saves the words first: no second use or dismissal meanwhile.
  const [busy, setBusy] = useState(false);
  const text = alt.words.map((w) => (typeof w.word === "string" ? w.word : "")).join(" ");
  const use = () => {
    setBusy(true);
    // A failed save is the page's to show (its save status); here it is only logged.
    void Promise.resolve(actions.use(alt.id))
      .catch((error) => console.error("Using the alternative wording failed", error))
      .finally(() => setBusy(false));
  };
  return (
    <div data-proofreader-alt-id={alt.id} role="group" aria-label="Alternative wording" className="my-1.5 rounded border border-violet-500/40 bg-violet-950/30 px-2.5 py-1.5 text-sm">
      <div className="flex flex-wrap items-baseline gap-x-2 text-xs text-violet-200">
        <span className="font-medium">Alternative wording</span>
        <span className="text-violet-300/80">{sourceLabel(alt, channelLabels)}</span>
        <span className="font-mono tabular-nums text-violet-300/80">
          {alt.range.start.toFixed(1)}s – {alt.range.end.toFixed(1)}s
        </span>
      </div>
      <p className="mt-0.5 break-words text-gray-100">{text || "(no words recognised)"}</p>
      <div className="mt-1 flex gap-2 text-xs">
        <button type="button" disabled={busy} onClick={use} className="rounded border border-violet-400/50 px-2 py-0.5 text-violet-100 hover:bg-violet-500/20 disabled:opacity-50">
          Use this wording
        </button>
        <button type="button" disabled={busy} onClick={() => actions.dismiss(alt.id)} className="rounded border border-gray-600 px-2 py-0.5 text-gray-300 hover:bg-gray-800 disabled:opacity-50">
          Dismiss
        </button>
      </div>
    </div>
  );
}

export function BlockAlternatives({ list, actions, channelLabels }: { list: readonly SelectionAlternative[]; actions: AlternativeActions; channelLabels: readonly (string | null | undefined)[] | null }) {
  return (
    <div data-proofreader-alternatives="">
      {list.map((alt) => (
        <AlternativeCard key={alt.id} alt={alt} actions={actions} channelLabels={channelLabels} />
      ))}
    </div>
  );
}
