// What the surface knows of a block without rendering it: its estimated height, its channels,
// whether the playback selection touches it, and the spacer that stands in for it far from the
// screen.
import { memo, type ReactElement } from "react";
import { majorityChannelOf, singleChannelOf, type TimeSelection } from "@/features/playback";
import type { EditorBlock } from "./blocks";

// Per block object, worked out once: a block object is kept while its words are unchanged, so
// a render of the whole surface does not walk every word again.
const blockChars = new WeakMap<EditorBlock, number>();
const blockChannels = new WeakMap<EditorBlock, { single: number | null; majority: number | null }>();

/** A block's height before it was ever rendered: header and wrapped lines of text. */
export function estimateBlockHeight(b: EditorBlock, width: number): number {
  let chars = blockChars.get(b);
  if (chars === undefined) {
    chars = b.visibleWords.reduce((n, w) => n + (typeof w.word === "string" ? w.word.length : 0) + 1, 0);
    blockChars.set(b, chars);
  }
  const lines = Math.max(1, Math.ceil((chars * 7.4) / Math.max(200, width)));
  return 44 + lines * 22.75;
}

export function channelsOf(b: EditorBlock): { single: number | null; majority: number | null } {
  let c = blockChannels.get(b);
  if (!c) {
    c = { single: singleChannelOf(b.visibleWords), majority: majorityChannelOf(b.visibleWords) };
    blockChannels.set(b, c);
  }
  return c;
}

/** A block far from the screen: its place kept at its measured or estimated height. */
export const Spacer = memo(function Spacer({ index, refKey, rowStart, rowEnd, height }: { index: number; refKey: string; rowStart: number; rowEnd: number; height: number }) {
  return <div data-spacer="" data-block-key={refKey} data-proofreader-block-index={String(index)} data-row-start={String(rowStart)} data-row-end={String(rowEnd)} style={{ height }} />;
});

/** Spacer elements kept per block while its index and height stay the same. */
export type SpacerCache = WeakMap<EditorBlock, { index: number; height: number; element: ReactElement }>;

/** The spacer of a far block: the element of the last render when nothing of it changed, so
 *  that a render of the whole surface (a focus move, a step of the blocks built near the screen)
 *  passes over a thousand far blocks without making or comparing anything for them. */
export function cachedSpacer(cache: SpacerCache, b: EditorBlock, index: number, height: number): ReactElement {
  const kept = cache.get(b);
  if (kept && kept.index === index && kept.height === height) return kept.element;
  const element = <Spacer key={b.refKey} index={index} refKey={b.refKey} rowStart={b.rowStart} rowEnd={b.rowEnd} height={height} />;
  cache.set(b, { index, height, element });
  return element;
}

export function selectionTouches(sel: TimeSelection | null, b: EditorBlock): boolean {
  return !!sel && sel.end > sel.start && b.rowEnd >= Math.max(0, sel.start) && b.rowStart <= Math.max(0, sel.end);
}
