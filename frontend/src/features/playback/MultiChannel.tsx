// Per-channel listening on top of the page's one main audio element, in one of two modes:
// - split recordings (channel files listed): one extra element per channel file, heard on top of
//   the main element and kept in step with it, also across time chunks of long recordings;
// - a recorder file without channel files: the main element itself is routed through a channel
//   splitter, one gain and one level analyser per channel.
// It renders the "Multi-Channel Audio" panel and reports every change of the channel list.
//
// What deliberately goes beyond the bare rules: the list's on/off and volume reach the gains and
// elements whenever the list changes (so the mixer bar's faders are heard at once); channel
// elements follow the main element's playback rate; the graph is kept for the main element's life
// (an element can be routed only once, so rebuilding on a record refresh would silence it); the
// channel count comes from the probe, never from decoding the whole file in the page; elements
// are keyed on the transcript id and the channel paths, not on every record refresh.

import { useEffect, useRef, useState, type RefObject } from "react";
import type { AudioChunkRow } from "@/api/records";
import { isTrmPath } from "./audioPaths";
import { useAudioSyncActions, useAudioSyncStore } from "./audioSync";
import type { ChannelConfigEntry, ChannelFiles, ChannelPeakArrays } from "./channelConfig";
import { useChunkTimeline } from "./chunkTimeline";
import { logAudioState, useChannelRig, type ChannelMode } from "./multiChannel/channelRig";
import { MultiChannelPanel, type FirstWords } from "./multiChannel/MultiChannelPanel";
import { useChannelLevels, useChannelSound } from "./multiChannel/useChannelSound";
import { useChannelList } from "./multiChannel/useChannelList";
import { useChannelElements, useChunkFollowing } from "./multiChannel/useSplitChannels";
import { useTrmChannels } from "./multiChannel/useTrmChannels";

export type { FirstWords } from "./multiChannel/MultiChannelPanel";
export { formatMinSec } from "./multiChannel/MultiChannelPanel";

export interface MultiChannelTranscript {
  id: string;
  channelFiles?: string | null;
  fileUrl?: string | null;
}

export interface MultiChannelProps {
  transcript: MultiChannelTranscript | null;
  channelFiles: ChannelFiles;
  audioRef: RefObject<HTMLAudioElement | null>;
  onChannelConfigChange?: (list: ChannelConfigEntry[]) => void;
  duration?: number;
  initialChannelConfig?: ChannelConfigEntry[] | null;
  channelPeaks?: ChannelPeakArrays | null;
  firstWordsByChannel?: Record<number, FirstWords>;
  channelConfig?: ChannelConfigEntry[] | null;
  audioChunks?: AudioChunkRow[] | null;
  onChannelLevelsChange?: (levels: number[]) => void;
  /** false when the host fetches the lanes' missing peaks itself and passes them as channelPeaks. */
  fetchLanePeaks?: boolean;
  /** The host's fetch failures per channel, shown on the lanes. */
  lanePeakErrors?: Record<number, string>;
  /** Only the sound: no panel, for hosts that draw their own channel controls. */
  headless?: boolean;
  /** A channel file that could not be loaded (split recordings). */
  onChannelFailed?: (index: number, message: string) => void;
}

/** The main element, also when the control bar attaches it after this panel has mounted. */
function useMainElement(audioRef: RefObject<HTMLAudioElement | null>): HTMLAudioElement | null {
  const [el, setEl] = useState<HTMLAudioElement | null>(audioRef.current);
  useEffect(() => {
    if (audioRef.current !== el) setEl(audioRef.current);
    const timer = setInterval(() => {
      if (audioRef.current !== el) setEl(audioRef.current);
    }, 250);
    return () => clearInterval(timer);
  });
  return el;
}

export function MultiChannel({
  transcript,
  channelFiles,
  audioRef,
  onChannelConfigChange,
  duration = 0,
  initialChannelConfig,
  channelPeaks,
  firstWordsByChannel,
  channelConfig,
  audioChunks,
  onChannelLevelsChange,
  fetchLanePeaks = true,
  lanePeakErrors,
  headless = false,
  onChannelFailed,
}: MultiChannelProps) {
  const store = useAudioSyncStore();
  const { seek } = useAudioSyncActions();
  const main = useMainElement(audioRef);
  const timeline = useChunkTimeline(audioChunks);
  const chunkMode = (audioChunks?.length ?? 0) > 0;

  const channelPaths = channelFiles.channelPaths ?? [];
  const pathsKey = JSON.stringify(channelPaths);
  const allMixPath = channelFiles.allMixPath ?? "";
  const mode: ChannelMode = channelPaths.length > 0 ? "multi" : isTrmPath(allMixPath) ? "single" : null;

  const list = useChannelList({ mode, pathsKey, channelConfig, initialChannelConfig, onChannelConfigChange });
  const { effective } = list;
  const rig = useChannelRig(effective);
  const failedReport = useRef(onChannelFailed);
  failedReport.current = onChannelFailed;

  const { failed, version } = useChannelElements(mode, pathsKey, transcript?.id ?? null, rig, failedReport);
  useTrmChannels({ mode, allMixPath, main, rig, initial: list.initial, setOwn: list.setOwn, report: list.report });
  useChannelSound({ mode, effective, rig, version, chunkMode, audioRef, main });
  useChunkFollowing({ active: chunkMode && timeline.mixChunks.length > 0 && mode === "multi", timeline, rig, version, store, audioRef });
  useChannelLevels(onChannelLevelsChange, main, rig);

  if (!mode || headless) return null;
  const change = (next: ChannelConfigEntry[], reason: string | null) => {
    list.report.current?.(next);
    if (!list.controlled) list.setOwn(next);
    rig.list.current = next;
    if (reason) logAudioState(reason, mode, audioRef.current, rig);
  };
  return (
    <MultiChannelPanel
      mode={mode}
      list={effective}
      onChange={change}
      onSeek={(t) => seek(t, "multichannel")}
      failed={failed}
      firstWordsByChannel={firstWordsByChannel}
      duration={duration}
      channelPeaks={channelPeaks}
      fetchLanePeaks={fetchLanePeaks}
      lanePeakErrors={lanePeakErrors}
    />
  );
}
