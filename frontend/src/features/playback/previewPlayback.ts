// The preview's own audio element: it loads the range's file, starts at the range's start, mirrors
// its position into the preview's playback state (time 0 is the range's start), stops at the
// range's end and draws the level trace on every frame. The level meter taps the element's
// captured stream where the engine has one, else routes the element (its own, never shared)
// through an analyser.

import { useEffect, useRef, type MutableRefObject, type RefObject } from "react";
import { releaseElement, useMediaPlatform } from "./mediaPlatform";
import { useAudioSyncActions } from "./audioSync";
import { attachElementMeter, type ElementMeter, hasCaptureStream } from "./elementMeter";
import { closeMediaGraph, heardTime } from "./mediaGraph";
import { drawTrace } from "./previewCanvas";

const END_GUARD_SEC = 0.02;

export type PreviewMeter = ElementMeter;

const attachMeter = (el: HTMLAudioElement, createContext: () => AudioContext) => attachElementMeter(el, createContext, { fftSize: 256, smoothing: 0.72 });

export function usePreviewPlayback(
  src: string,
  range: { start: number; end: number; length: number },
  refs: { elRef: MutableRefObject<HTMLAudioElement | null>; traceRef: RefObject<HTMLCanvasElement | null> },
): void {
  const platform = useMediaPlatform();
  const { setTimeExternal, registerDuration, setPlaying } = useAudioSyncActions();
  const { start: s, end: e, length } = range;
  const { elRef, traceRef } = refs;
  const history = useRef<number[]>([]);
  useEffect(() => {
    const el = platform.createAudio();
    el.preload = "metadata";
    el.setAttribute?.("aria-label", "Selection preview");
    elRef.current = el;
    history.current = [];
    let live = true;
    let frame = 0;
    let meter: PreviewMeter | null = null;
    let meterTried = false;
    const detach: (() => void)[] = [];
    const on = (type: string, fn: () => void) => {
      el.addEventListener(type, fn);
      detach.push(() => el.removeEventListener(type, fn));
    };
    const nextFrame = () => new Promise<void>((r) => platform.requestFrame(() => r()));
    const tryMeter = () => {
      if (meterTried || !live) return;
      meterTried = true;
      meter = attachMeter(el, platform.createAudioContext);
    };
    const finish = () => {
      el.pause();
      el.currentTime = s;
      setTimeExternal(0, "preview-end");
      setPlaying(false, "preview-end");
    };

    el.pause();
    el.src = src;
    void (async () => {
      if (el.readyState < 2) {
        const loaded = await new Promise<boolean>((resolve) => {
          const ok = () => resolve(true);
          el.addEventListener("loadeddata", ok, { once: true });
          el.addEventListener("canplay", ok, { once: true });
          el.addEventListener("error", () => resolve(false), { once: true });
        });
        if (!loaded) {
          if (live) console.warn("[qeb:fe] range preview:", "audio load failed");
          return;
        }
      }
      if (!live) return;
      el.currentTime = s;
      registerDuration(length);
      setTimeExternal(0, "preview-init");
      await nextFrame();
      await nextFrame();
      if (!live) return;
      on("timeupdate", () => {
        if (heardTime(el) >= e - END_GUARD_SEC) finish();
        else setTimeExternal(Math.min(Math.max(0, heardTime(el) - s), length), "preview");
      });
      on("play", () => setPlaying(true, "preview"));
      on("pause", () => setPlaying(false, "preview"));
      on("playing", tryMeter);

      const loop = () => {
        if (!live) return;
        frame = platform.requestFrame(loop);
        // Time updates come a few times a second; the frame loop moves the shown time smoothly
        // and stops the range on time.
        if (!el.paused) {
          if (heardTime(el) >= e - END_GUARD_SEC) finish();
          else setTimeExternal(Math.min(Math.max(0, heardTime(el) - s), length), "preview");
        }
        drawTrace(traceRef.current, meter, history.current);
      };
      frame = platform.requestFrame(loop);
      el.volume = 1;
      el.muted = false;
      // Without a capture stream the meter routes the element itself: done before it starts, so
      // the graph's context is woken by the start.
      if (!hasCaptureStream(el)) tryMeter();
      el.play().catch(() => {});
      platform.requestFrame(tryMeter);
    })();

    return () => {
      live = false;
      platform.cancelFrame(frame);
      detach.forEach((d) => d());
      (meter as PreviewMeter | null)?.close();
      releaseElement(el);
      closeMediaGraph(el);
      history.current = [];
      elRef.current = null;
    };
  }, [src, s, e, length, platform, registerDuration, setPlaying, setTimeExternal, elRef, traceRef]);
}
