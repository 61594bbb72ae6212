// The animated scroll the control bar asks for: to the active word when it lies at the asked
// time, else to the block holding (or nearest) that time; the word then flashes briefly.
import { useEffect, useRef, useState, type RefObject } from "react";
import { CONTROL_BAR_SCROLL_SOURCE, useAudioSyncSelector } from "@/features/playback";
import type { EditorBlock } from "./blocks";
import { scrollTargetBlock } from "./blockTimes";
import { smoothScrollIntoView, topScrollReserve, type ScrollPreparation, type ScrollSignal } from "./scrolling";

const SCROLL_MS = 520;
const FLASH_MS = 900;

/** Whether the seek flash is on. */
export function useControlBarScroll(
  listRef: RefObject<HTMLDivElement | null>,
  currentBlocks: () => readonly EditorBlock[],
  preparation?: RefObject<ScrollPreparation | null>,
): boolean {
  const pulse = useAudioSyncSelector((v) => v.transcriptScrollPulse);
  const [flashUntil, setFlashUntil] = useState(0);
  const scrollToken = useRef<ScrollSignal | null>(null);
  useEffect(() => {
    if (!pulse || pulse.scrollSource !== CONTROL_BAR_SCROLL_SOURCE || !Number.isFinite(pulse.timeSec)) return;
    if (scrollToken.current) scrollToken.current.cancelled = true;
    const token: ScrollSignal = { cancelled: false };
    scrollToken.current = token;
    let f2 = 0;
    const f1 = requestAnimationFrame(() => {
      f2 = requestAnimationFrame(() => {
        if (token.cancelled) return;
        const list = listRef.current;
        if (!list) return;
        const word = list.querySelector<HTMLElement>('[data-proofreader-active-word="1"]');
        const activeWordHolds = word && pulse.timeSec >= Number(word.closest<HTMLElement>("[data-row-start]")?.dataset.rowStart ?? -Infinity);
        // A block is looked up on every frame: its placeholder is replaced as it is built.
        const i = word && activeWordHolds ? -1 : scrollTargetBlock(currentBlocks(), pulse.timeSec);
        const target = word && activeWordHolds ? word : () => (i >= 0 ? listRef.current?.querySelector<HTMLElement>(`[data-proofreader-block-index="${i}"]`) ?? null : null);
        void smoothScrollIntoView(target, { topReservePx: topScrollReserve(), durationMs: SCROLL_MS, signal: token, prepare: preparation?.current ?? undefined }).then(() => {
          if (!token.cancelled) setFlashUntil(Date.now() + FLASH_MS);
        });
      });
    });
    return () => {
      cancelAnimationFrame(f1);
      if (f2) cancelAnimationFrame(f2);
    };
  }, [pulse]);
  useEffect(() => {
    if (!flashUntil) return;
    const id = setTimeout(() => setFlashUntil(0), Math.max(40, flashUntil - Date.now()));
    return () => clearTimeout(id);
  }, [flashUntil]);
  useEffect(
    () => () => {
      if (scrollToken.current) scrollToken.current.cancelled = true;
    },
    [],
  );
  return flashUntil > 0;
}
