// What keeps the channels sounding as the list says and in step with the main element, and the
// live levels of a recorder file's channels.

import { useEffect, useRef, type RefObject } from "react";
import type { ChannelConfigEntry } from "../channelConfig";
import { heardTime } from "../mediaGraph";
import { useMediaPlatform } from "../mediaPlatform";
import { logAudioState, type ChannelMode, type ChannelRig } from "./channelRig";
import { applyListToElements } from "./useSplitChannels";
import { applyListToGains } from "./useTrmChannels";

export const LEVEL_REPORT_PLAYING_MS = 48;
export const LEVEL_REPORT_PAUSED_MS = 180;

/** The list's on/off and volume reach the gains or elements whenever it changes (so the mixer
 *  bar's faders are heard at once); channel elements follow the main element's starts, stops,
 *  jumps and rate. */
export function useChannelSound(o: {
  mode: ChannelMode;
  effective: ChannelConfigEntry[];
  rig: ChannelRig;
  version: number;
  chunkMode: boolean;
  audioRef: RefObject<HTMLAudioElement | null>;
  main: HTMLAudioElement | null;
}): void {
  const { mode, effective, rig, version, chunkMode, audioRef, main } = o;
  useEffect(() => {
    if (mode === "single" && applyListToGains(effective, rig)) return;
    if (mode !== "multi") return;
    applyListToElements(effective, rig, audioRef.current, chunkMode);
  }, [effective, mode, version, chunkMode, audioRef, rig]);

  useEffect(() => {
    if (!main) return;
    const elements = () => rig.elements.current;
    const onPlay = () => {
      logAudioState("main-play-event", mode, audioRef.current, rig);
      rig.graph.current?.resume().catch((e) => console.warn("[MultiChannel] TRM context resume failed", e));
      for (const e of rig.list.current) {
        const el = elements().get(e.index);
        if (!el || !e.enabled) continue;
        if (!chunkMode) el.currentTime = heardTime(main);
        el.playbackRate = main.playbackRate;
        el.play().catch((err: unknown) => console.warn("Channel play failed:", err));
      }
    };
    const onPause = () => {
      logAudioState("main-pause-event", mode, audioRef.current, rig);
      elements().forEach((el) => el.pause());
    };
    const onSeeked = () => {
      if (chunkMode) return;
      elements().forEach((el) => (el.currentTime = heardTime(main)));
    };
    const onRate = () => elements().forEach((el) => (el.playbackRate = main.playbackRate));
    main.addEventListener("play", onPlay);
    main.addEventListener("pause", onPause);
    main.addEventListener("seeked", onSeeked);
    main.addEventListener("ratechange", onRate);
    return () => {
      main.removeEventListener("play", onPlay);
      main.removeEventListener("pause", onPause);
      main.removeEventListener("seeked", onSeeked);
      main.removeEventListener("ratechange", onRate);
    };
  }, [main, version, chunkMode, mode, audioRef, rig]);
}

/** Live levels of the recorder file's channels: computed every frame, reported at most every
 *  48 ms while playing and every 180 ms paused (zeros then). */
export function useChannelLevels(onLevels: ((levels: number[]) => void) | undefined, main: HTMLAudioElement | null, rig: ChannelRig): void {
  const platform = useMediaPlatform();
  const handler = useRef(onLevels);
  handler.current = onLevels;
  const wanted = !!onLevels;
  useEffect(() => {
    if (!wanted || !main) return;
    let frame = 0;
    let lastReport = -Infinity;
    const buf = new Uint8Array(256);
    const tick = () => {
      frame = platform.requestFrame(tick);
      const now = performance.now();
      const playing = !main.paused;
      if (now - lastReport < (playing ? LEVEL_REPORT_PLAYING_MS : LEVEL_REPORT_PAUSED_MS)) return;
      lastReport = now;
      const levels = [0, 0, 0, 0];
      const analysers = rig.graph.current?.analysers ?? [];
      if (playing) {
        for (let i = 0; i < 4; i++) {
          const a = analysers[i];
          if (!a) continue;
          a.getByteTimeDomainData(buf);
          let sum = 0;
          for (let k = 0; k < buf.length; k++) {
            const v = (buf[k]! - 128) / 128;
            sum += v * v;
          }
          levels[i] = Math.min(1, 4 * Math.sqrt(sum / buf.length));
        }
      }
      handler.current?.(levels);
    };
    frame = platform.requestFrame(tick);
    return () => platform.cancelFrame(frame);
  }, [wanted, main, platform, rig]);
}
