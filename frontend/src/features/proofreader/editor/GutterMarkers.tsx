// The markers in the gutter beside a speaker block: the playhead, and the jump origin (where
// the reviewer came from) with its way back.
import { useEffect, useLayoutEffect, useRef, type MutableRefObject, type RefObject } from "react";
import type { WordJson } from "@qeb/pipeline";
import { formatMinuteSecond } from "@/domain/words/wordDiagnostics";
import { useAudioSyncSelector, useAudioSyncStore } from "@/features/playback";
import type { EditorBlock } from "./blocks";
import { offsetFraction, timeOffsetInBlock, underKey } from "./playheadPosition";

const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** The playhead in the gutter. It follows every tick outside rendering, placed by a transform
 *  from measurements taken when the words under the playhead change (once the editor has marked
 *  the new active word: it calls `wordsMoved`; a block without an editor measures on the tick),
 *  so other ticks cost neither a render nor a layout pass. */
export function PlayheadMarker({
  rootRef,
  block,
  wordsMoved,
  measuresOnTick,
}: {
  rootRef: RefObject<HTMLDivElement | null>;
  block: EditorBlock;
  wordsMoved: MutableRefObject<(() => void) | null>;
  measuresOnTick: boolean;
}) {
  const store = useAudioSyncStore();
  const shown = useAudioSyncSelector((v) => isNum(v.currentTime));
  const ref = useRef<HTMLDivElement | null>(null);
  const labelRef = useRef<HTMLSpanElement | null>(null);
  const measured = useRef<{ key: string; words: readonly WordJson[]; y: number | null; top: number; height: number } | null>(null);

  const place = (currentTime: number, mayMeasure: boolean) => {
    const root = rootRef.current;
    const el = ref.current;
    if (!root || !el || !isNum(currentTime)) return;
    const key = underKey(block.visibleWords, currentTime);
    let m = measured.current;
    if (!m || m.key !== key || m.words !== block.visibleWords) {
      // The editor may not have marked the new active word yet: it calls wordsMoved once it has.
      if (!mayMeasure) return;
      m = measure(root, key, block.visibleWords);
      measured.current = m;
    }
    const y = m.y ?? m.top + offsetFraction(block.visibleWords, currentTime, block.rowStart, block.rowEnd) * m.height;
    const prev = Number(el.dataset.y ?? NaN);
    // Moved by a transform, which needs no layout pass.
    if (!(Math.abs(prev - y) < 0.5)) {
      el.style.transform = `translateY(calc(${y}px - 50%))`;
      el.dataset.y = String(y);
    }
    const label = formatMinuteSecond(currentTime);
    const text = labelRef.current;
    if (text && text.textContent !== label) {
      text.textContent = label;
      el.title = `Playhead ${label}`;
    }
  };
  const placeRef = useRef(place);
  placeRef.current = place;

  // Runs in the block's layout pass, after the editor has marked the active word.
  useLayoutEffect(() => placeRef.current(store.getSnapshot().currentTime, true));
  useEffect(() => {
    wordsMoved.current = () => placeRef.current(store.getSnapshot().currentTime, true);
    const unsubscribe = store.subscribe(() => placeRef.current(store.getSnapshot().currentTime, measuresOnTick));
    return () => {
      wordsMoved.current = null;
      unsubscribe();
    };
  }, [store, wordsMoved, measuresOnTick]);

  if (!shown) return null;
  const label = formatMinuteSecond(store.getSnapshot().currentTime);
  return (
    <div ref={ref} aria-hidden="true" className="pointer-events-none absolute right-[calc(100%+0.75rem)] top-0 z-10 flex items-center" title={`Playhead ${label}`}>
      <span ref={labelRef} className="rounded bg-red-600/90 px-1 font-mono text-[9px] leading-4 text-white">
        {label}
      </span>
      <span className="h-0 w-0 border-y-4 border-r-[6px] border-y-transparent border-r-red-500" />
    </div>
  );
}

function measure(root: HTMLElement, key: string, words: readonly WordJson[]) {
  const blockRect = root.getBoundingClientRect();
  const h = Math.max(blockRect.height, 1);
  const active = root.querySelector<HTMLElement>('[data-proofreader-active-word="1"]');
  const text = root.querySelector<HTMLElement>(".lex-segment-ce");
  const r = active?.getBoundingClientRect();
  const tr = text?.getBoundingClientRect();
  return {
    key,
    words,
    y: r ? Math.min(h, Math.max(0, r.top + r.height / 2 - blockRect.top)) : null,
    top: tr ? tr.top - blockRect.top : 0,
    height: tr ? Math.max(tr.height, 12) : h,
  };
}

/** Places the jump origin at its time's height inside the block. Runs in the block's own layout
 *  pass, after the editor has marked the active word. */
export function useJumpOriginPlacement(rootRef: RefObject<HTMLDivElement | null>, originRef: RefObject<HTMLButtonElement | null>, block: EditorBlock, t: number | null): void {
  useLayoutEffect(() => {
    const root = rootRef.current;
    const el = originRef.current;
    if (!root || !el || !isNum(t)) return;
    const y = timeOffsetInBlock(root, block.visibleWords, t, block.rowStart, block.rowEnd);
    const prev = Number(el.dataset.y ?? NaN);
    if (!(Math.abs(prev - y) < 0.5)) {
      el.style.top = `${y}px`;
      el.dataset.y = String(y);
    }
  });
}

export function JumpOriginMarker({ originRef, time, onReturn }: { originRef: RefObject<HTMLButtonElement | null>; time: number; onReturn?: () => void }) {
  return (
    <button
      ref={originRef}
      type="button"
      disabled={!onReturn}
      onClick={onReturn}
      title={onReturn ? `Return to ${formatMinuteSecond(time)} (where you came from)` : `Jump origin ${formatMinuteSecond(time)}`}
      className="absolute right-[calc(100%+0.75rem)] z-10 flex -translate-y-1/2 items-center"
    >
      <span className="rounded bg-violet-700/80 px-1 font-mono text-[9px] leading-4 text-white">↩ {formatMinuteSecond(time)}</span>
      <span className="h-0 w-0 border-y-4 border-r-[6px] border-y-transparent border-r-violet-400" />
    </button>
  );
}
