// The channel peaks the mixer bar's views draw: the stored ones, and for channels without stored
// peaks ones computed by the native side (kept per transcript, with each fetch's outcome for the
// lanes and the diagnostics); the composite's layers built from them, some hidden by the user; and
// the peak diagnostics report, handed to the host whenever it changes.

import { useEffect, useMemo, useRef, useState } from "react";
import { useDesktopApi } from "@/api/NativeContext";
import type { WaveformPeaksDto } from "@/api/records";
import { decodeChannelFor } from "../audioPaths";
import { toPeakArrays, type ChannelConfigEntry, type ChannelPeakArrays, type ChannelVolumeSeries } from "../channelConfig";
import { buildPeakDiagnostics, type PeakDiagnosticsReport, type PeakFetchResult } from "../waveform/peakDiagnostics";
import type { ChannelPeakLayer } from "../waveform/waveformMath";
import { MIXER_PEAK_BINS, buildLayers, mergePeaks } from "./mixerModel";

const EMPTY_PEAKS: ChannelPeakArrays = {};

export interface MixerPeaks {
  merged: ChannelPeakArrays;
  /** Fetch failures of channels still without peaks. */
  laneErrors: Record<number, string>;
  layers: ChannelPeakLayer[] | null;
  /** Non-empty while this bar fetches missing peaks (the lanes then fetch none themselves). */
  fetchKey: string;
  toggleLayer(channelIndex: number): void;
}

export function useMixerPeaks(o: {
  transcriptId: string | null;
  filename: string | null;
  multi: boolean;
  channelConfig: ChannelConfigEntry[];
  channelPeaks: ChannelPeakArrays | null | undefined;
  peaks: WaveformPeaksDto | null;
  channelVolumeSeries: ChannelVolumeSeries[] | null;
  onCompositeWaveformDebug: ((report: PeakDiagnosticsReport) => void) | undefined;
}): MixerPeaks {
  const api = useDesktopApi();
  const { transcriptId, filename, multi, channelConfig, channelPeaks, peaks, channelVolumeSeries } = o;
  // Per transcript: client peaks, fetch results, hidden layers.
  const [client, setClient] = useState<{ id: string | null; peaks: ChannelPeakArrays; results: Record<number, PeakFetchResult>; hidden: Record<number, boolean> }>(
    { id: transcriptId, peaks: {}, results: {}, hidden: {} },
  );
  const perTranscript = client.id === transcriptId ? client : { id: transcriptId, peaks: {}, results: {}, hidden: {} };
  useEffect(() => {
    if (client.id !== transcriptId) setClient({ id: transcriptId, peaks: {}, results: {}, hidden: {} });
  }, [client.id, transcriptId]);

  const stored = channelPeaks ?? EMPTY_PEAKS;
  // The fetch is keyed on what decides it (channel, path, stored or not), never on volumes,
  // labels or flags: moving a fader must not start whole-file decodes.
  const wanted = useMemo(() => {
    if (!multi) return [];
    return channelConfig
      .map((e) => ({ index: e.index, path: (e.path ?? "").trim() }))
      .filter((e) => e.path !== "" && !(stored[e.index] && stored[e.index]!.min.length > 0));
  }, [multi, channelConfig, stored]);
  const fetchKey = multi && channelConfig.length > 0 ? JSON.stringify(wanted) : "";

  useEffect(() => {
    if (!fetchKey) return;
    const todo = JSON.parse(fetchKey) as { index: number; path: string }[];
    let current = true;
    if (todo.length === 0) {
      setClient((c) => (c.id === transcriptId ? { ...c, peaks: {} } : c));
      return;
    }
    void Promise.all(
      todo.map(async ({ index, path }) => {
        try {
          const reply = await api.computeWaveformPeaksForChannel(path, decodeChannelFor(path, index), MIXER_PEAK_BINS);
          const arrays = toPeakArrays(reply);
          if (!arrays || arrays.min.length === 0 || arrays.max.length === 0) return { index, error: "decode returned no bins" };
          return { index, peaks: arrays };
        } catch (e) {
          return { index, error: e instanceof Error ? e.message : String(e) };
        }
      }),
    ).then((replies) => {
      if (!current) return;
      const peaksByChannel: ChannelPeakArrays = {};
      const results: Record<number, PeakFetchResult> = {};
      for (const r of replies) {
        if ("peaks" in r && r.peaks) {
          peaksByChannel[r.index] = r.peaks;
          results[r.index] = { ok: true };
        } else results[r.index] = { ok: false, error: r.error };
      }
      setClient((c) => (c.id === transcriptId ? { ...c, peaks: peaksByChannel, results: { ...c.results, ...results } } : c));
    });
    return () => {
      current = false;
    };
  }, [fetchKey, api, transcriptId]);

  const merged = useMemo(() => mergePeaks(stored, perTranscript.peaks), [stored, perTranscript.peaks]);
  // The lanes of the mixer show these peaks rather than decoding the same files again.
  const laneErrors = useMemo(() => {
    const out: Record<number, string> = {};
    for (const [k, r] of Object.entries(perTranscript.results)) if (!r.ok && !merged[Number(k)]) out[Number(k)] = r.error ?? "failed";
    return out;
  }, [perTranscript.results, merged]);
  const previousLayers = useRef<ChannelPeakLayer[] | null>(null);
  const layers = useMemo(() => {
    const next = buildLayers(channelConfig, merged, perTranscript.hidden, previousLayers.current);
    previousLayers.current = next;
    return next;
  }, [channelConfig, merged, perTranscript.hidden]);

  const mixArrays = useMemo(() => (peaks ? toPeakArrays(peaks) : null), [peaks]);
  const report = useMemo(
    () =>
      buildPeakDiagnostics({
        transcriptId,
        filename,
        hasMultiChannel: multi,
        channelConfig,
        precomputedByChannel: stored,
        fetchedChannelPeaks: perTranscript.peaks,
        mergedPeaksByChannel: merged,
        peakFetchByChannel: perTranscript.results,
        channelPeakLayers: layers,
        peaksMix: mixArrays,
        channelVolumeSeries,
      }),
    [transcriptId, filename, multi, channelConfig, stored, perTranscript.peaks, merged, perTranscript.results, layers, mixArrays, channelVolumeSeries],
  );
  const debug = useRef(o.onCompositeWaveformDebug);
  debug.current = o.onCompositeWaveformDebug;
  useEffect(() => debug.current?.(report), [report]);

  const toggleLayer = (ch: number) => setClient((c) => (c.id === transcriptId ? { ...c, hidden: { ...c.hidden, [ch]: !c.hidden[ch] } } : c));
  return { merged, laneErrors, layers, fetchKey, toggleLayer };
}
