// What the multi-channel hooks share: the channel elements of a split recording (and the chunk
// each one holds), the recorder file's audio graph, and the channel list as last changed.

import { useState, type MutableRefObject } from "react";
import type { ChannelConfigEntry } from "../channelConfig";

export type ChannelMode = "multi" | "single" | null;

export interface TrmGraph {
  gains: GainNode[];
  analysers: AnalyserNode[];
  resume(): Promise<void>;
}

export interface ChannelRig {
  elements: MutableRefObject<Map<number, HTMLAudioElement>>;
  heldChunk: MutableRefObject<Map<number, number>>;
  graph: MutableRefObject<TrmGraph | null>;
  /** The list as last changed, ahead of the render that shows it. */
  list: MutableRefObject<ChannelConfigEntry[]>;
}

/** One rig for the controller's life (the same object on every render). */
export function useChannelRig(effective: ChannelConfigEntry[]): ChannelRig {
  const [rig] = useState<ChannelRig>(() => ({
    elements: { current: new Map() },
    heldChunk: { current: new Map() },
    graph: { current: null },
    list: { current: effective },
  }));
  rig.list.current = effective;
  return rig;
}

export const clamp01 = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 1);
export const clampGain = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? Math.min(2, Math.max(0, v)) : 1);
const r3 = (v: number) => Math.round(v * 1000) / 1000;

/** The audio state, for the debug console. */
export function logAudioState(reason: string, mode: ChannelMode, main: HTMLAudioElement | null, rig: ChannelRig): void {
  const list = rig.list.current;
  console.info("[MultiChannel] audio-state", {
    reason,
    useSingleFileMode: mode === "single",
    main: main
      ? { paused: main.paused, muted: main.muted, volume: main.volume, currentTime: r3(main.currentTime), readyState: main.readyState, src: main.currentSrc || main.src }
      : null,
    channelCount: list.length,
    enabledCount: list.filter((e) => e.enabled).length,
    channels: list.map((e) => {
      const el = rig.elements.current.get(e.index);
      return {
        index: e.index,
        enabled: e.enabled,
        volume: r3(clampGain(e.volume)),
        elementPaused: el ? el.paused : null,
        elementMuted: el ? el.muted : null,
        elementVolume: el ? r3(el.volume) : null,
        elementCurrentTime: el ? r3(el.currentTime) : null,
      };
    }),
  });
}
