// The time-aligned chunks of a long recording: which chunk file holds a time on the recording's
// timeline, per channel (−1 for the mix).

import { useMemo } from "react";
import type { AudioChunkRow } from "@/api/records";

export const MIX_CHANNEL = -1;

export interface ChunkAt {
  chunk: AudioChunkRow;
  localTime: number;
  chunkIndex: number;
}

export interface ChunkTimeline {
  mixChunks: AudioChunkRow[];
  chunksByChannel: Map<number, AudioChunkRow[]>;
  totalDurationSec: number;
  getChunkAt(time: number, channel: number): ChunkAt | null;
  getMixChunkAt(time: number): ChunkAt | null;
  getNextChunk(channel: number, chunkIndex: number): AudioChunkRow | null;
}

const byIndex = (a: AudioChunkRow, b: AudioChunkRow) => a.chunkIndex - b.chunkIndex;

function chunkIn(list: readonly AudioChunkRow[] | undefined, time: number): ChunkAt | null {
  if (!list || list.length === 0 || !Number.isFinite(time)) return null;
  for (const chunk of list) {
    if (chunk.globalStartSec <= time && time < chunk.globalEndSec) {
      return { chunk, localTime: time - chunk.globalStartSec, chunkIndex: chunk.chunkIndex };
    }
  }
  const last = list[list.length - 1]!;
  if (time >= last.globalEndSec) {
    return { chunk: last, localTime: Math.min(time - last.globalStartSec, last.durationSec), chunkIndex: last.chunkIndex };
  }
  return null;
}

export function buildChunkTimeline(rows: readonly AudioChunkRow[] | null | undefined): ChunkTimeline {
  const mixChunks: AudioChunkRow[] = [];
  const chunksByChannel = new Map<number, AudioChunkRow[]>();
  let totalDurationSec = 0;
  for (const row of rows ?? []) {
    if (row.channelIndex === MIX_CHANNEL) mixChunks.push(row);
    else chunksByChannel.set(row.channelIndex, [...(chunksByChannel.get(row.channelIndex) ?? []), row]);
    totalDurationSec = Math.max(totalDurationSec, row.globalEndSec);
  }
  mixChunks.sort(byIndex);
  for (const list of chunksByChannel.values()) list.sort(byIndex);
  const listOf = (channel: number) => (channel === MIX_CHANNEL ? mixChunks : chunksByChannel.get(channel));
  return {
    mixChunks,
    chunksByChannel,
    totalDurationSec,
    getChunkAt: (time, channel) => chunkIn(listOf(channel), time),
    getMixChunkAt: (time) => chunkIn(mixChunks, time),
    getNextChunk: (channel, chunkIndex) => listOf(channel)?.find((c) => c.chunkIndex === chunkIndex + 1) ?? null,
  };
}

/** The timeline, rebuilt only when the row list changes. */
export function useChunkTimeline(rows: readonly AudioChunkRow[] | null | undefined): ChunkTimeline {
  return useMemo(() => buildChunkTimeline(rows), [rows]);
}

/** Start of the mix chunk that holds a time: the first chunk's start before it, the last chunk's
 *  start after the end or in a gap. Null without mix chunks. */
export function mixChunkOffsetAt(timeline: ChunkTimeline, time: number): number | null {
  const chunks = timeline.mixChunks;
  if (chunks.length === 0) return null;
  if (time < chunks[0]!.globalStartSec) return chunks[0]!.globalStartSec;
  for (const c of chunks) if (c.globalStartSec <= time && time < c.globalEndSec) return c.globalStartSec;
  return chunks[chunks.length - 1]!.globalStartSec;
}

/** A move this far from where a chunk ended is the listener's: the chunk plays on from there. */
export const MOVED_SINCE_END_SEC = 0.25;

/** Whether the listener moved within a chunk after it ended (its time may settle a little after
 *  the end; an element that still says it has ended has not been moved). */
export function movedSinceEnd(o: { stillEnded: boolean; endedAt: number; now: number }): boolean {
  return !o.stillEnded && Math.abs(o.now - o.endedAt) > MOVED_SINCE_END_SEC;
}

/** What follows once an ended mix chunk's queued end has been heard. */
export type ChunkEndStep =
  /** The next chunk plays from its start, and the playhead moves there first. */
  | { kind: "next"; chunk: AudioChunkRow; playhead: number }
  /** The recording's end: playing stops. */
  | { kind: "stop" }
  /** Moved within the chunk meanwhile: it plays on from there. */
  | { kind: "playOn" }
  /** A newer load (a seek elsewhere) has taken over. */
  | { kind: "none" };

/** The hand-over at a mix chunk's heard end. The playhead's last report stands up to a frame short
 *  of the chunk's end (the position heard lags the element's), so the next chunk is the ended
 *  one's successor, never the chunk the playhead still reads: taking that one would load the
 *  ended chunk again at its end, which ends at once and hands over again, and again. */
export function chunkEndStep(
  timeline: ChunkTimeline,
  o: { ended: AudioChunkRow; superseded: boolean; stillEnded: boolean; endedAt: number; now: number },
): ChunkEndStep {
  if (o.superseded) return { kind: "none" };
  if (movedSinceEnd(o)) return { kind: "playOn" };
  const next = timeline.getNextChunk(MIX_CHANNEL, o.ended.chunkIndex);
  return next ? { kind: "next", chunk: next, playhead: next.globalStartSec } : { kind: "stop" };
}

/** Chunk addresses, each asked for once and kept for the current chunk and the one ahead: a
 *  chunk's address can take seconds to make on a busy machine (the file is read through the
 *  bridge), which at a hand-over would be heard as silence, so the next one is asked for early. */
export function aheadUrls(resolve: (path: string) => Promise<string>): (path: string) => Promise<string> {
  const known = new Map<string, Promise<string>>();
  return (path) => {
    let p = known.get(path);
    if (!p) {
      const made = resolve(path);
      // A failure is asked for again next time.
      made.catch(() => known.get(path) === made && known.delete(path));
      p = made;
    }
    known.delete(path);
    known.set(path, p);
    while (known.size > 2) known.delete(known.keys().next().value!);
    return p;
  };
}
