// Keeps the page's one audio element and the shared playback state in step: the element reports
// its position and play state, and it follows seeks and play/pause asked for by any other view.
import { useCallback, useEffect, useRef, useState } from "react";
// The element is routed into the level meter's graph, where it reads about a second ahead of its
// sound: the playhead is the position heard (heardTime).
import { heardTime, isLoading, movedSinceEnd, placeable, placeInSource, startWhenPlaced, useAudioSyncActions, useAudioSyncSelector, useAudioSyncStore, useMediaPlatform, whenHeard } from "@/features/playback";

const position = heardTime;

export interface AudioElementSync {
  /** Recording time of the element's start (chunked playback), else 0. */
  offset: number;
  /** The effective duration; registered with the shared state when it has none. */
  duration: number;
  audioSrc?: string | null;
  playbackRate: number;
  totalDurationSec?: number;
  onAudioRef?: (el: HTMLAudioElement | null) => void;
  /** A chunk has ended and its queued end has been heard: the next one takes over (or, after
   *  the last, playing stops). */
  onEndedChunk?: () => void;
  onBeforePlay?: () => number | undefined;
}

export function useAudioElementSync({ offset, duration: D, audioSrc, playbackRate, totalDurationSec, onAudioRef, onEndedChunk, onBeforePlay }: AudioElementSync) {
  const store = useAudioSyncStore();
  const actions = useAudioSyncActions();
  const platform = useMediaPlatform();
  const isPlaying = useAudioSyncSelector((s) => s.isPlaying);
  const audioRef = useRef<HTMLAudioElement | null>(null);
  // The element as state too, for views that attach to it (the level meter).
  const [element, setElement] = useState<HTMLAudioElement | null>(null);
  const pendingPlay = useRef(false);
  const offsetRef = useRef(offset);
  offsetRef.current = offset;
  const endedChunk = useRef(onEndedChunk);
  endedChunk.current = onEndedChunk;

  const setAudio = useCallback(
    (el: HTMLAudioElement | null) => {
      audioRef.current = el;
      setElement(el);
      onAudioRef?.(el);
    },
    [onAudioRef],
  );

  // Durations: the full chunked length, else D once, else the element's own.
  useEffect(() => {
    if (typeof totalDurationSec === "number" && totalDurationSec > 0) actions.registerDuration(totalDurationSec);
    else if (D > 0 && !(store.getSnapshot().duration > 0)) actions.registerDuration(D);
  }, [actions, store, totalDurationSec, D]);

  // The element's events report into the shared state.
  useEffect(() => {
    const el = audioRef.current;
    if (!el) return;
    // A source still loading reads 0 (a new source says so at once): not the playhead's place,
    // which it takes once its length is known (below).
    const onTime = () => placeable(el) && actions.setTimeExternal(offsetRef.current + position(el), "controlbar");
    const onPlay = () => actions.setPlaying(true, "controlbar");
    // A chunk's end is no stop: the hand-over below decides.
    const onPause = () => !(el.ended && endedChunk.current) && actions.setPlaying(false, "controlbar");
    // At its end the element stands about a second ahead of its sound (routed into the meter's
    // graph): a new source now would cut that second, so the next chunk takes over once it has
    // been heard, the playhead following the sound meanwhile.
    let tail = () => {};
    const onEnded = () => {
      if (!endedChunk.current) return actions.setPlaying(false, "controlbar");
      const endedAt = el.currentTime;
      tail();
      tail = whenHeard(
        el,
        platform,
        () => {
          // Moved within the chunk meanwhile: it plays on from there.
          if (movedSinceEnd({ stillEnded: el.ended, endedAt, now: el.currentTime })) {
            if (store.getSnapshot().isPlaying && el.paused) el.play()?.catch(() => actions.pause("controlbar"));
            return;
          }
          endedChunk.current?.();
        },
        onTime,
      );
    };
    const onMeta = () => {
      if (!(typeof totalDurationSec === "number" && totalDurationSec > 0) && Number.isFinite(el.duration) && el.duration > 0)
        actions.registerDuration(el.duration);
      // A seek made while the source loaded was dropped by the web view, and a new source stands
      // at its start: the element goes to the playhead now. (A start waits for this jump.)
      const to = placeInSource(store.getSnapshot().currentTime - offsetRef.current, el.currentTime, el.duration);
      if (to !== null) el.currentTime = to;
    };
    el.addEventListener("timeupdate", onTime);
    el.addEventListener("play", onPlay);
    el.addEventListener("pause", onPause);
    el.addEventListener("ended", onEnded);
    el.addEventListener("loadedmetadata", onMeta);
    return () => {
      tail();
      el.removeEventListener("timeupdate", onTime);
      el.removeEventListener("play", onPlay);
      el.removeEventListener("pause", onPause);
      el.removeEventListener("ended", onEnded);
      el.removeEventListener("loadedmetadata", onMeta);
    };
  }, [actions, store, platform, audioSrc, totalDurationSec]);

  // While playing, the playhead follows the element every frame.
  useEffect(() => {
    if (!isPlaying) return;
    let frame = 0;
    const tick = () => {
      const el = audioRef.current;
      if (el && !el.paused && placeable(el)) actions.setTimeExternal(offsetRef.current + position(el), "controlbar-rAF");
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [actions, isPlaying]);

  // Seeks by any view move the element (outside rendering: the playhead changes every frame).
  useEffect(
    () =>
      store.subscribe(() => {
        const el = audioRef.current;
        // Not yet placeable: the jump is made once the source's length is known.
        if (!el || !placeable(el)) return;
        const target = Math.max(0, store.getSnapshot().currentTime - offsetRef.current);
        if (Math.abs(position(el) - target) > 0.1) {
          try {
            el.currentTime = target;
          } catch {
            /* not seekable yet: the next change tries again */
          }
        }
      }),
    [store],
  );

  // Play and pause asked for by the shared state. The state is read when the effect runs, not
  // taken from its render: effects run after the paint, and a Play pressed in between (right as
  // the audio's address arrived) must not be undone by the older render's "not playing".
  useEffect(() => {
    const el = audioRef.current;
    if (!el) return;
    const wanted = store.getSnapshot().isPlaying;
    if (wanted && el.paused && !pendingPlay.current) {
      const start = () =>
        el.play()?.catch(() => {
          console.warn("[qeb:fe] audio.play() failed, reverting to paused UI");
          actions.pause("controlbar");
        });
      // A source still loading starts once it has loaded and been placed at the playhead (as on
      // the audio player): started before, the jump into it comes as it starts, and an element
      // routed into the meter's graph can stay waiting for ever.
      if (isLoading(el) || el.seeking) return startWhenPlaced(el, () => store.getSnapshot().isPlaying && el.paused && start(), () => actions.pause("controlbar"));
      start();
    } else if (!wanted && !el.paused) {
      el.pause();
    }
  }, [actions, store, isPlaying, audioSrc]);

  useEffect(() => {
    const el = audioRef.current;
    if (el && Math.abs(el.playbackRate - playbackRate) > 0.001) el.playbackRate = playbackRate;
  }, [playbackRate, audioSrc]);

  const togglePlay = async () => {
    const el = audioRef.current;
    if (isPlaying) {
      actions.pause("controlbar");
      return;
    }
    const from = onBeforePlay?.();
    if (typeof from === "number" && Number.isFinite(from)) actions.seek(from, "controlbar-resume");
    // A source still loading is started by the effect above once it has been placed.
    if (!el || isLoading(el)) return actions.play("controlbar");
    pendingPlay.current = true;
    actions.play("controlbar");
    try {
      await el?.play();
    } catch (error) {
      console.warn("[qeb:fe] control bar play failed", error);
      actions.pause("controlbar");
    } finally {
      pendingPlay.current = false;
    }
  };

  return { setAudio, togglePlay, isPlaying, element };
}
