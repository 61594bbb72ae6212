// Short time chunks of long recordings, cut by the native side on first use and kept there: the
// players' elements hold one chunk each instead of hours of audio (a seek loads a few hundred
// kilobytes, and the web view's media buffers stay small). A short recorder file (a raw AAC
// stream, which the web view cannot seek in reliably) comes back as one chunk: an indexed copy.
//
// Chunks keep every channel of their source: a recorder file's chunk is split into its channels
// in the page as the whole file was, and each channel file of a split recording gets chunks of
// its own (rows of its channel index), so the channel elements change chunks with the main one.
// Either every source of a player has chunks or none is used: a channel element left on its whole
// file would drift from a chunked main element.

import { useEffect, useMemo, useState } from "react";
import { useOptionalDesktopApi } from "@/api/NativeContext";
import type { AudioChunkRow, PlaybackChunkSet } from "@/api/records";
import { readChannelFiles } from "./channelConfig";
import { MIX_CHANNEL } from "./chunkTimeline";
import { playableAudioPath, type PlayableTranscript } from "./playableAudio";

export interface ChunkSource {
  path: string | null | undefined;
  /** The channel whose element plays this source; MIX_CHANNEL for the main element. */
  channel: number;
}

export interface PlaybackChunks {
  /** Chunk rows of every source, or null: play the files whole (short, not cuttable, failed). */
  rows: AudioChunkRow[] | null;
  /** The answer is still out: elements wait rather than start loading a whole file. */
  pending: boolean;
}

type GetSet = (path: string) => Promise<PlaybackChunkSet>;

/** Who asks the native side: the page's command wrappers, or those a caller holds. */
export type ChunkApi = { getPlaybackChunks: GetSet };

/** The rows of one source's set on the recording's timeline. */
export function playbackChunkRows(set: PlaybackChunkSet, channel: number, sourceFile: string): AudioChunkRow[] {
  return set.chunks.map((c) => ({
    channelIndex: channel,
    chunkIndex: c.chunkIndex,
    filePath: c.filePath,
    globalStartSec: c.startSec,
    globalEndSec: c.endSec,
    durationSec: c.endSec - c.startSec,
    sourceFile,
  }));
}

/** All rows, or null unless every source has chunks and the main element's source is among them. */
export function combineChunkSets(sources: readonly ChunkSource[], sets: readonly (PlaybackChunkSet | null)[]): AudioChunkRow[] | null {
  if (sources.length === 0 || !sources.some((s) => s.channel === MIX_CHANNEL)) return null;
  const rows: AudioChunkRow[] = [];
  for (let i = 0; i < sources.length; i++) {
    const set = sets[i];
    const path = sources[i]!.path;
    if (!set || !path || set.chunks.length === 0) return null;
    rows.push(...playbackChunkRows(set, sources[i]!.channel, path));
  }
  return rows;
}

// One request per file for the life of the page: both pages and every remount share it. A
// failure is forgotten, so the next visit asks again.
const asked = new Map<string, Promise<PlaybackChunkSet>>();

export function requestChunkSet(get: GetSet, path: string): Promise<PlaybackChunkSet> {
  let p = asked.get(path);
  if (!p) {
    p = Promise.resolve(path).then(get);
    asked.set(path, p);
    p.catch(() => asked.delete(path));
  }
  return p;
}

/** Forgets the answers (tests). */
export function forgetChunkSets(): void {
  asked.clear();
}

export function usePlaybackChunks(sources: readonly ChunkSource[], given?: ChunkApi | null): PlaybackChunks {
  const fromPage = useOptionalDesktopApi();
  const api = given ?? fromPage;
  const key = JSON.stringify(sources.map((s) => [s.path?.trim() ?? "", s.channel]));
  const [state, setState] = useState<{ key: string; rows: AudioChunkRow[] | null } | null>(null);

  useEffect(() => {
    const list = JSON.parse(key) as [string, number][];
    if (!api || list.length === 0 || list.some(([p]) => !p)) {
      setState({ key, rows: null });
      return;
    }
    let live = true;
    const get: GetSet = (p) => api.getPlaybackChunks(p);
    void Promise.all(
      list.map(([p]) =>
        requestChunkSet(get, p).catch((e: unknown) => {
          console.warn("[qeb:fe] playback chunks unavailable; the file plays whole", p, e);
          return null;
        }),
      ),
    ).then((sets) => {
      if (!live) return;
      setState({ key, rows: combineChunkSets(list.map(([path, channel]) => ({ path, channel })), sets) });
    });
    return () => {
      live = false;
    };
  }, [api, key]);

  return useMemo(
    () => (state?.key === key ? { rows: state.rows, pending: false } : { rows: null, pending: true }),
    [state, key],
  );
}

const quiet = { info: () => {}, warn: () => {} };

/** A transcript's chunk sources: the main element's file and each channel file. */
export function recordingChunkSources(transcript: PlayableTranscript | null | undefined): ChunkSource[] {
  if (!transcript) return [];
  const main = playableAudioPath(transcript, {}, quiet);
  const channels = readChannelFiles(transcript.channelFiles).channelPaths ?? [];
  return [{ path: main, channel: MIX_CHANNEL }, ...channels.map((path, channel) => ({ path, channel }))];
}

/** The chunks of a transcript's recording (none asked for without a transcript). */
export function useRecordingChunks(transcript: PlayableTranscript | null | undefined, api?: ChunkApi | null): PlaybackChunks {
  return usePlaybackChunks(recordingChunkSources(transcript), api);
}
