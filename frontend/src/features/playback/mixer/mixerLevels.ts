// The two kinds of channel levels the mixer bar handles: the saved ones (from the stored volume
// analysis) at the playhead, and the live ones the multi-channel controller measures, handed to
// the host with the moment they were measured.

import { useMemo, useRef } from "react";
import { useAudioSyncSelector, type AudioSyncStore } from "../audioSync";
import type { ChannelVolumeSeries } from "../channelConfig";
import { savedLevelsAtBin, seriesBinAt } from "./mixerModel";

/** Only the series bin under the playhead is read per frame; the levels follow it. */
export function useSavedLevels(series: ChannelVolumeSeries[] | null, basis: number | null): number[] | null {
  const bin = useAudioSyncSelector((v) => seriesBinAt(series, v.currentTime, basis));
  return useMemo(() => (bin === null || !series ? null : savedLevelsAtBin(series, bin)), [bin, series]);
}

/** The controller's level handler: one for the bar's life while the host wants levels (the
 *  latest host handler is read through a ref), none while it does not. */
export function useLevelReports(
  onLevels: ((levels: number[], at: { globalTime: number; playing: boolean }) => void) | undefined,
  store: AudioSyncStore,
): ((levels: number[]) => void) | undefined {
  const handler = useRef(onLevels);
  handler.current = onLevels;
  const wanted = !!onLevels;
  return useMemo(
    () =>
      wanted
        ? (levels: number[]) => {
            const s = store.getSnapshot();
            handler.current?.(levels, { globalTime: s.currentTime, playing: s.isPlaying });
          }
        : undefined,
    [wanted, store],
  );
}
