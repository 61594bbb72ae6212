// A recorder file without channel files: the main element itself routed through a channel
// splitter, one gain and one level analyser per channel. The channel count comes from the probe,
// never from decoding the file in the page; the graph lives as long as the main element (an
// element can be routed only once, so rebuilding it on a record refresh would silence it).

import { useEffect, type Dispatch, type MutableRefObject, type SetStateAction } from "react";
import { useDesktopApi } from "@/api/NativeContext";
import { newChannelEntry, restoreChannelConfig, type ChannelConfigEntry } from "../channelConfig";
import { mediaElementGraph } from "../mediaGraph";
import { useMediaPlatform } from "../mediaPlatform";
import { clampGain, type ChannelMode, type ChannelRig } from "./channelRig";

export const DEFAULT_TRM_CHANNELS = 4;

export function useTrmChannels(o: {
  mode: ChannelMode;
  allMixPath: string;
  main: HTMLAudioElement | null;
  rig: ChannelRig;
  initial: MutableRefObject<ChannelConfigEntry[] | null | undefined>;
  setOwn: Dispatch<SetStateAction<ChannelConfigEntry[]>>;
  report: MutableRefObject<((list: ChannelConfigEntry[]) => void) | undefined>;
}): void {
  const api = useDesktopApi();
  const platform = useMediaPlatform();
  const { mode, allMixPath, main, rig, initial, setOwn, report } = o;
  useEffect(() => {
    if (mode !== "single" || !allMixPath || !main) return;
    let superseded = false;
    let teardown: (() => void) | null = null;
    setOwn([]);
    void (async () => {
      let count = DEFAULT_TRM_CHANNELS;
      try {
        const info = await api.ffprobeAudio(allMixPath);
        const audio = info.streams?.find((s) => s.codec_type === "audio" && typeof s.channels === "number");
        if (!audio?.channels) throw new Error("no audio stream with a channel count");
        count = audio.channels;
      } catch (e) {
        console.warn("Could not decode TRM for channel count, using 4:", e);
      }
      if (superseded) return;
      try {
        const g = mediaElementGraph(main, platform.createAudioContext);
        const ctx = g.context;
        const release = g.claimOutput();
        const splitter = ctx.createChannelSplitter(count);
        g.source.connect(splitter);
        const outputs = splitter.numberOfOutputs || count;
        const list = restoreChannelConfig(
          Array.from({ length: outputs }, (_, i) => newChannelEntry(i, allMixPath)),
          initial.current,
        );
        const gains: GainNode[] = [];
        const analysers: AnalyserNode[] = [];
        for (let i = 0; i < outputs; i++) {
          try {
            const gain = ctx.createGain();
            const entry = list[i];
            gain.gain.value = entry && entry.enabled ? clampGain(entry.volume) : 0;
            const analyser = ctx.createAnalyser();
            analyser.fftSize = 256;
            analyser.smoothingTimeConstant = 0.55;
            splitter.connect(gain, i);
            gain.connect(analyser);
            // Through the graph's way out, so the control bar's level meter hears the channels.
            analyser.connect(g.output);
            gains[i] = gain;
            analysers[i] = analyser;
          } catch (e) {
            console.warn(`[MultiChannel] splitter connect failed at output ${i}`, e);
          }
        }
        rig.graph.current = { gains, analysers, resume: g.resume };
        teardown = () => {
          rig.graph.current = null;
          try {
            g.source.disconnect(splitter);
            splitter.disconnect();
            gains.forEach((n) => n?.disconnect());
            analysers.forEach((n) => n?.disconnect());
          } catch {
            // nodes of a closed context
          }
          release();
        };
        console.log("Single TRM file audio setup complete with", outputs, "channels");
        setOwn(list);
        report.current?.(list);
      } catch (e) {
        console.error("Failed to setup single-file TRM audio:", e);
      }
    })();
    return () => {
      superseded = true;
      teardown?.();
    };
  }, [mode, allMixPath, main, api, platform, rig, initial, setOwn, report]);
}

/** The list's on/off and volume, applied to the channel gains. */
export function applyListToGains(list: readonly ChannelConfigEntry[], rig: ChannelRig): boolean {
  const g = rig.graph.current;
  if (!g) return false;
  list.forEach((e, i) => {
    const gain = g.gains[i];
    if (gain) gain.gain.value = e.enabled ? clampGain(e.volume) : 0;
  });
  return true;
}
