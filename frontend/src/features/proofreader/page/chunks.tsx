// A chunked mix plays one chunk file at a time: the file under the playhead is loaded, and the
// next one follows when a chunk ends.
import { useEffect, useRef } from "react";
import { useFileUrls } from "@/api/NativeContext";
import { aheadUrls, placeInSource, useAudioSyncActions, useAudioSyncStore } from "@/features/playback";
import { useAudio, useProofreaderStore } from "../store/hooks";
import type { ProofreaderStore } from "../store/proofreaderStore";

export function ChunkFollower() {
  const { audio } = useProofreaderStore();
  const chunks = useAudio((s) => s.mixChunks);
  const files = useFileUrls();
  const sync = useAudioSyncStore();
  const loadedPath = useRef<string | null>(null);
  useEffect(() => {
    if (chunks.length === 0) return;
    const urlOf = aheadUrls(files.filePathToUrl);
    const follow = () => {
      const tNow = sync.getSnapshot().currentTime;
      let i = chunks.findIndex((c) => c.globalStartSec <= tNow && tNow < c.globalEndSec);
      if (tNow < chunks[0]!.globalStartSec) i = 0;
      else if (tNow >= chunks[chunks.length - 1]!.globalEndSec || i < 0) i = chunks.length - 1;
      audio.setChunkIndex(i);
      const c = chunks[i]!;
      if (c.filePath === loadedPath.current) return;
      loadedPath.current = c.filePath;
      const next = chunks[i + 1];
      void urlOf(c.filePath).then((url) => {
        if (loadedPath.current !== c.filePath) return;
        // The place in the new chunk is set once the chunk has loaded (set at once, it would go
        // with the old source): where the playhead is now, or a seek made meanwhile.
        const { currentTime: now, lastSeekMeta } = sync.getSnapshot();
        const el = audio.element();
        const place = () => {
          const latest = sync.getSnapshot().lastSeekMeta;
          const at = (latest.id !== lastSeekMeta.id ? latest.timeSec : now) - c.globalStartSec;
          // A new source starts at its start: no jump there (the next chunk after a hand-over).
          const target = el && loadedPath.current === c.filePath ? placeInSource(at, el.currentTime, c.durationSec) : null;
          if (el && target !== null) el.currentTime = target;
        };
        el?.addEventListener("loadedmetadata", place, { once: true });
        audio.setAudioSrc(url);
        if (next) void urlOf(next.filePath).catch(() => {});
      });
    };
    follow();
    return sync.subscribe(follow);
  }, [audio, chunks, files, sync]);
  return null;
}

/** A chunk's end has been heard: the playhead moves on to the next chunk's start, where the
 *  chunk follower loads it and the control bar plays it on; after the last chunk playing stops. */
export function playNextChunk(store: ProofreaderStore, sync: Pick<ReturnType<typeof useAudioSyncActions>, "setTimeExternal" | "pause">) {
  const { audio } = store;
  const chunks = audio.slice.get().mixChunks;
  const i = audio.chunkIndex();
  const next = chunks.find((c) => c.chunkIndex === (chunks[i]?.chunkIndex ?? -2) + 1);
  if (!next) return sync.pause("controlbar");
  audio.setChunkIndex(i + 1);
  sync.setTimeExternal(next.globalStartSec, "controlbar");
}
