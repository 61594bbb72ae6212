// One streamed audio element for a file path, owned through the shared playback state: made anew
// for each path, its URL resolved through the file server, and stopped and let go when the path
// changes or the player goes. Nothing is decoded in the page.

import { useEffect, useRef, useState, type RefObject } from "react";
import { useFileUrls } from "@/api/NativeContext";
import { releaseElement, useMediaElementOwner, useMediaPlatform, whenHeard, type PlaybackChunks } from "@/features/playback";

export interface StreamedElementEvents {
  /** Never heard (a clock that only carries the position). */
  muted?: boolean;
  onLoaded?(el: HTMLAudioElement): void;
  /** The file cannot be played: its URL did not resolve, or the element failed to load it. */
  onFailed(reason: unknown): void;
  onEnded?(el: HTMLAudioElement): void;
  onSeeked?(el: HTMLAudioElement): void;
  /** The element when made, null when let go. */
  onElement?(el: HTMLAudioElement | null): void;
}

/** chunks: a long recording's playback chunks; the element then holds one chunk at a time. */
export function useStreamedElement(path: string | null, events: StreamedElementEvents, chunks?: PlaybackChunks): { ref: RefObject<HTMLAudioElement | null>; src: string | null } {
  const platform = useMediaPlatform();
  const files = useFileUrls();
  const ref = useRef<HTMLAudioElement | null>(null);
  const [el, setEl] = useState<HTMLAudioElement | null>(null);
  const [src, setSrc] = useState<string | null>(null);
  const on = useRef(events);
  on.current = events;
  const muted = !!events.muted;

  useEffect(() => {
    setSrc(null);
    if (!path) return;
    let live = true;
    const a = platform.createAudio();
    a.preload = "auto";
    a.muted = muted;
    ref.current = a;
    setEl(a);
    const onMeta = () => on.current.onLoaded?.(a);
    const onError = () => on.current.onFailed(a.error?.message || `media error ${a.error?.code ?? ""}`);
    // After the queued end has been heard: the player's move back to the start would cut it.
    let tail = () => {};
    const onEnded = () => {
      tail();
      tail = whenHeard(a, platform, () => live && on.current.onEnded?.(a));
    };
    const onSeeked = () => on.current.onSeeked?.(a);
    a.addEventListener("loadedmetadata", onMeta);
    a.addEventListener("error", onError);
    a.addEventListener("ended", onEnded);
    a.addEventListener("seeked", onSeeked);
    files.filePathToUrl(path).then(
      (u) => live && setSrc(u),
      (e: unknown) => live && on.current.onFailed(e),
    );
    on.current.onElement?.(a);
    return () => {
      live = false;
      tail();
      a.removeEventListener("loadedmetadata", onMeta);
      a.removeEventListener("error", onError);
      a.removeEventListener("ended", onEnded);
      a.removeEventListener("seeked", onSeeked);
      releaseElement(a);
      ref.current = null;
      on.current.onElement?.(null);
    };
  }, [path, muted, platform, files]);
  useMediaElementOwner(src ? el : null, { src, chunks: chunks?.rows, chunksPending: chunks?.pending });
  return { ref, src };
}
