// Test-only page: the playback components over a stored transcript (?id=…). It stands in for the
// proofreader page, which composes the same parts: one main element with its owner, the sticky
// mixer bar with the composite waveform and overview strip in place of the control bar, the
// channel lanes, and the range preview. Its state is readable from end-to-end tests through
// window.__playbackTest.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useDesktopApi, useFileUrls } from "@/api/NativeContext";
import type { AudioChunkRow, Transcript, WaveformPeaksDto } from "@/api/records";
import { StickyMixerBar, type ControlBarPassThrough, type MixerControlBarProps } from "../mixer/StickyMixerBar";
import { CompositeChannelWaveform } from "../waveform/CompositeChannelWaveform";
import { WaveformBar } from "../waveform/WaveformBar";
import { AudioSyncProvider, useAudioSyncActions, useAudioSyncSelector, useAudioSyncStore, type AudioSyncStore } from "../audioSync";
import {
  readChannelConfig,
  readChannelFiles,
  readChannelPeaks,
  readVolumeSeries,
  type ChannelConfigEntry,
} from "../channelConfig";
import { createCorsAudio } from "../mediaPlatform";
import { getPlayableAudioUrl } from "../playableAudio";
import { RangePreviewPlayer } from "../RangePreviewPlayer";
import { useMediaElementOwner } from "../useMediaElementOwner";
import { usePlaybackChunks } from "../usePlaybackChunks";
import { MIX_CHANNEL } from "../chunkTimeline";
import { benchRedraw, type RedrawFigures } from "./redrawBench";

interface TestHandle {
  store: AudioSyncStore;
  main: HTMLAudioElement | null;
  levels: number[];
  channelConfig: ChannelConfigEntry[];
  recordLoads: number;
  previewSrc: string | null;
  benchRedraw(rounds?: number): RedrawFigures;
}

declare global {
  interface Window {
    __playbackTest?: TestHandle;
  }
}

interface Loaded {
  transcript: Transcript;
  chunks: AudioChunkRow[];
  mixPeaks: WaveformPeaksDto | null;
}

export function PlaybackTestPage() {
  const api = useDesktopApi();
  const id = new URLSearchParams(window.location.search).get("id") ?? "";
  const [data, setData] = useState<Loaded | null>(null);
  const [error, setError] = useState<string | null>(null);
  const loads = useRef(0);

  const load = useCallback(async () => {
    try {
      const transcript = await api.getTranscript(id);
      if (!transcript) throw new Error(`No transcript ${id}`);
      const [chunks, mixPeaks] = await Promise.all([api.getAudioChunks(id).catch(() => []), api.getWaveformPeaks(id).catch(() => null)]);
      loads.current++;
      setData({ transcript, chunks, mixPeaks });
    } catch (e) {
      setError(String(e));
    }
  }, [api, id]);
  useEffect(() => void load(), [load]);

  if (error) return <p role="alert">{error}</p>;
  if (!data) return <p>Loading…</p>;
  return (
    <AudioSyncProvider key={id}>
      <Player data={data} reload={load} loads={loads} />
    </AudioSyncProvider>
  );
}

function Player({ data, reload, loads }: { data: Loaded; reload: () => Promise<void>; loads: { current: number } }) {
  const files = useFileUrls();
  const store = useAudioSyncStore();
  const { transcript, chunks, mixPeaks } = data;
  const channelFiles = useMemo(() => readChannelFiles(transcript.channelFiles), [transcript.channelFiles]);
  const channelPeaks = useMemo(() => readChannelPeaks(transcript.channelPeaksJson), [transcript.channelPeaksJson]);
  const stored = useMemo(() => readChannelConfig(transcript.channelConfig), [transcript.channelConfig]);
  const series = useMemo(() => readVolumeSeries(transcript.channelVolumeData), [transcript.channelVolumeData]);
  const [channelConfig, setChannelConfig] = useState<ChannelConfigEntry[]>([]);
  const [levels, setLevels] = useState<number[]>([0, 0, 0, 0]);
  const [main, setMain] = useState<HTMLAudioElement | null>(null);
  const [src, setSrc] = useState<string | null>(null);
  const [preview, setPreview] = useState<{ start: number; end: number } | null>(null);
  const audioRef = useRef<HTMLAudioElement | null>(null);
  const { registerDuration } = useAudioSyncActions();
  // A recorder file's stream may not tell the element its length; the stored one stands in.
  useEffect(() => registerDuration(transcript.duration), [registerDuration, transcript.duration]);

  // One main element for the life of the page, as the control bar keeps it.
  useEffect(() => {
    const el = createCorsAudio();
    // Seeks within what the element has buffered start at once; a seek beyond it waits for a new
    // range request, so the element loads ahead.
    el.preload = "auto";
    audioRef.current = el;
    setMain(el);
    return () => {
      el.pause();
      el.removeAttribute("src");
    };
  }, []);

  const mixChunks = useMemo(() => chunks.filter((c) => c.channelIndex === -1), [chunks]);
  useEffect(() => {
    let live = true;
    void getPlayableAudioUrl(transcript, {}, files).then((url) => live && setSrc(url));
    return () => {
      live = false;
    };
    // the choice depends on these columns only, not on every refresh of the record
  }, [transcript.channelFiles, transcript.fileUrl, files]); // eslint-disable-line react-hooks/exhaustive-deps

  // ?noaudio=1 leaves the main element empty (drawing benchmarks).
  const noAudio = new URLSearchParams(window.location.search).get("noaudio") === "1";
  // Without stored chunks a long recording is cut on demand, as on the players' pages.
  const mainPath = channelFiles.allMixPath || transcript.fileUrl;
  const onDemand = usePlaybackChunks(mixChunks.length > 0 || noAudio ? [] : [{ path: mainPath, channel: MIX_CHANNEL }]);
  useMediaElementOwner(main, {
    src: mixChunks.length > 0 || noAudio ? null : src,
    chunks: mixChunks.length > 0 ? mixChunks : onDemand.rows,
    chunksPending: onDemand.pending,
    chunkUrl: files.filePathToUrl,
    totalDuration: transcript.duration ?? undefined,
  });

  useEffect(() => {
    window.__playbackTest = {
      store,
      main,
      levels,
      channelConfig,
      recordLoads: loads.current,
      previewSrc: preview ? src : null,
      benchRedraw: (rounds) => benchRedraw(channelPeaks, rounds),
    };
  });
  useEffect(() => () => void delete window.__playbackTest, []);

  const duration = useAudioSyncSelector((v) => v.duration);
  return (
    <section className="min-h-screen bg-slate-950 pb-8" data-page="playback-test">
      <StickyMixerBar
        transcript={transcript}
        channelFiles={channelFiles}
        channelPeaks={channelPeaks}
        peaks={mixPeaks}
        channelConfig={channelConfig}
        onChannelConfigChange={setChannelConfig}
        initialChannelConfig={stored}
        audioChunks={chunks}
        audioRef={audioRef}
        duration={duration || (transcript.duration ?? 0)}
        totalDurationSec={transcript.duration ?? 0}
        filename={transcript.filename}
        mixerExpanded
        channelVolumeSeries={series}
        onChannelLevelsChange={(l) => setLevels(l)}
        renderControlBar={(p) => <TestControlBar {...p} />}
      />
      <div className="flex gap-2 p-3 text-sm">
        <button type="button" className="rounded bg-slate-800 px-3 py-1 text-slate-100" onClick={() => setPreview({ start: 1, end: 3 })}>
          Preview 1–3 s
        </button>
        <button type="button" className="rounded bg-slate-800 px-3 py-1 text-slate-100" onClick={() => void reload()}>
          Replace record
        </button>
        <span className="text-slate-400" data-levels>
          {levels.map((l) => l.toFixed(2)).join(" ")}
        </span>
      </div>
      {preview && src && (
        <RangePreviewPlayer src={src} range={preview} onClose={() => setPreview(null)} mixPeaks={mixPeaks} anchor={{ left: 40, top: 420 }} />
      )}
    </section>
  );
}

/** Stands in for the control bar: play button, time, the composite waveform and the overview. */
function TestControlBar(p: MixerControlBarProps & ControlBarPassThrough) {
  const { seek, play, pause, setSelection, setWaveformZoom } = useAudioSyncActions();
  const currentTime = useAudioSyncSelector((v) => v.currentTime);
  const isPlaying = useAudioSyncSelector((v) => v.isPlaying);
  const selection = useAudioSyncSelector((v) => v.selection);
  const zoom = useAudioSyncSelector((v) => v.waveformZoom);
  const total = p.duration;
  return (
    <div className="space-y-2" data-test-control-bar>
      <div className="flex items-center gap-3 text-sm text-slate-200">
        <button
          type="button"
          className="rounded bg-sky-700 px-3 py-1"
          onClick={() => (isPlaying ? pause("controlbar") : play("controlbar"))}
          data-play
        >
          {isPlaying ? "Pause" : "Play"}
        </button>
        <span className="font-mono" data-time>
          {currentTime.toFixed(2)} / {total.toFixed(2)}
        </span>
        <span className="text-xs text-slate-400">{p.filePath}</span>
      </div>
      {p.channelPeakLayers && (
        <CompositeChannelWaveform
          channels={p.channelPeakLayers}
          currentTime={currentTime}
          duration={total}
          onSeek={(t) => seek(t, "waveform")}
          selection={selection}
          onSelectionChange={(s) => setSelection(s, "waveform")}
          windowStartSec={zoom.startSec}
          windowDurationSec={zoom.durationSec}
          onWindowChange={(startSec, durationSec) => setWaveformZoom({ startSec, durationSec }, "waveform")}
          height={72}
        />
      )}
      <WaveformBar
        currentTime={currentTime}
        durationHint={total}
        precomputed={p.peaks}
        requirePrecomputed
        filePath={p.filePath}
        height={28}
        onSeek={(t) => seek(t, "controlbar-mini-overview")}
      />
    </div>
  );
}
