// The proofreader: the page of /transcripts/:id. Everything of one transcript lives in one
// mounted page, keyed by the id, so opening another transcript starts from nothing.
import { errorText } from "@qeb/pipeline/errors";
import type { WordJson } from "@qeb/pipeline";
import { Loader2 } from "lucide-react";
import { type RefObject, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { Link, useParams } from "react-router";
import { useDesktopApi, useFileUrls } from "@/api/NativeContext";
import type { Transcript } from "@/api/records";
import { buildSampleTranscript, isSampleTranscriptId, sampleAudioUrl, sampleMixPeaks } from "@/domain/browserSample/browserSample";
import { TextCleanupPanel } from "@/features/cleanup";
import { MatterIntelDrawer, MatterIntelProvider } from "@/features/matter";
import { useCloudSync } from "@/features/sync";
import { retranscribeRange, transcribeWavFile } from "@/services/imports/retranscribe";
import { useKeyScope, useShortcut } from "@/shared/keyboard/keymap";
import { debugPanelStore, proofreaderTitleBarStore } from "@/shared/store/pageStores";
import { CommandPalette } from "../controls/CommandPalette";
import { LaserPointer } from "../controls/LaserPointer";
import { ProofreaderControlBar } from "../controls/ProofreaderControlBar";
import { ProofreaderHotkeys } from "../controls/ProofreaderHotkeys";
import { TranscriptContextMenu } from "../controls/TranscriptContextMenu";
import { ParagraphActions } from "../editor/ParagraphActions";
import { AiUsagePanel } from "../panels/AiUsagePanel";
import { PeaksInspector } from "../panels/PeaksInspector";
import { ChannelNamingGate, VolumeChangeNote, VolumeChangePrompt } from "../panels/ChannelNaming";
import { type InsightSelection, InsightsDrawer } from "../panels/InsightsDrawer";
import { RecordingStartPrompt } from "../panels/RecordingStartPrompt";
import { SuggestedSplitHint } from "../panels/SuggestedSplitHint";
import { TrmHintCard, TrmInfoPanel } from "../panels/TrmInfoPanel";
import {
  configuredChannelLabels,
  gatePassed,
  inferChannelNamesFromSpeakers,
  markGatePassed,
  mergeChannelLabels,
  needsChannelNaming,
} from "../state/channelNames";
import { parseRecordingTimeFromFilename } from "../state/recordingTime";
import { useWordFieldsMemo } from "../state/wordFieldsMemo";
import { SyncedTranscriptEditor } from "../editor/SyncedTranscriptEditor";
import { useSpeakerParagraphs } from "../editor/useSpeakerParagraphs";
import type { TranscriptRenameRequest } from "../editor/UnifiedTranscript";
import { buildExportActions, exportBaseName, exportSettingsOf, type ExportSettings } from "../export/exportActions";
import { programExportDeps } from "../export/programExports";
import {
  AudioSyncProvider,
  isTrmPath,
  readChannelPeaks as readPeakArrays,
  StickyMixerBar,
  useAudioSyncSelector,
  useAudioSyncStore,
  type PeakDiagnosticsReport,
} from "@/features/playback";
import { ProofreaderSidePanel, type SidePanelTab } from "../panels/ProofreaderSidePanel";
import { alternativeSource, alternativeToastText, applyAlternative, buildAlternative, normalizeAltRange } from "../state/alternatives";
import { formatClockMs } from "../state/editorHelpers";
import { formatPlayheadTime, speakerSegments } from "@/domain/words/wordDiagnostics";
import {
  channelLabelLookup,
  deriveSpeakerParagraphs,
  readChannelConfig,
  readChannelPeaks,
  readChannelVolumeSeries,
  readCurrentStep,
  readOvertalkRegions,
  type SelectionAlternative,
  wordSpeakerLabel,
} from "../state/reviewData";
import {
  boostPlan,
  confirmRange,
  mergeWithNext,
  removeProofInRange,
  renameSpeaker,
  renameSpeakerInRange,
  type SmartState,
  smartChannelStep,
  splitParagraphAt,
  type TimeRange,
} from "../state/wordListOps";
import { PREF_KEYS, usePreference } from "./preferences";
import { programAudioSources, type SampleSource } from "./sources";
import { type ProofreaderData, saveStatusLine, useProofreaderData } from "./useProofreaderData";
import { QaMessage, useQaActions } from "./useQaActions";

let sampleBlobUrl: Promise<string> | null = null;

const sampleSource: SampleSource = {
  isSample: isSampleTranscriptId,
  transcript: () => buildSampleTranscript() as unknown as Transcript,
  mixPeaks: () => sampleMixPeaks(),
  // The web view's media loader cannot read the page's own scheme; an in-memory copy plays.
  audioUrl: () =>
    (sampleBlobUrl ??= fetch(sampleAudioUrl())
      .then((r) => (r.ok ? r.blob() : Promise.reject(new Error(`sample audio: ${r.status}`))))
      .then((blob) => URL.createObjectURL(new Blob([blob], { type: "audio/mpeg" })))
      .catch((error) => {
        sampleBlobUrl = null;
        throw error;
      })),
};

export function ProofreaderPage() {
  const { id = "" } = useParams();
  return (
    <section data-page="proofreader" aria-label="proofreader">
      <ProofreaderSession key={id} id={id} />
    </section>
  );
}

function ProofreaderSession({ id }: { id: string }) {
  const api = useDesktopApi();
  const files = useFileUrls();
  const deps = useMemo(() => {
    const session = typeof window !== "undefined" ? window.sessionStorage : null;
    return { api, sample: sampleSource, session, ...programAudioSources(files) };
  }, [api, files]);
  const data = useProofreaderData(id, deps);

  if (data.loading) {
    return (
      <div className="flex items-center justify-center gap-2 py-24 text-muted-foreground">
        <Loader2 className="size-5 animate-spin" /> Loading transcript…
      </div>
    );
  }
  if (!data.transcript || data.loadError) {
    return (
      <section role="alert" className="mx-auto mt-16 max-w-md rounded-lg border border-border bg-card p-6">
        <h1 className="text-lg font-semibold">Error</h1>
        <p className="mt-2 text-sm text-muted-foreground">{data.loadError ?? "Transcript not found"}</p>
        <Link to="/transcripts" className="mt-4 inline-block text-sm underline">
          Back to Transcripts
        </Link>
      </section>
    );
  }
  return (
    <MatterIntelProvider transcript={data.transcript}>
      <AudioSyncProvider key={id}>
        <ProofreaderView data={data} />
      </AudioSyncProvider>
    </MatterIntelProvider>
  );
}

const positiveMax = (values: Array<number | null | undefined>) => {
  let best = 0;
  for (const v of values) if (typeof v === "number" && Number.isFinite(v) && v > best) best = v;
  return best > 0 ? best : null;
};

function ProofreaderView({ data }: { data: ProofreaderData }) {
  const api = useDesktopApi();
  const files = useFileUrls();
  const store = useAudioSyncStore();
  const t = data.transcript!;
  const [listenTrail, setListenTrail] = usePreference(PREF_KEYS.listenTrail, true);
  const [wordTimings, setWordTimings] = usePreference(PREF_KEYS.wordTimings, false);
  const [laserOn, setLaserOn] = useState(false);
  const [insightsOpen, setInsightsOpen] = useState(false);
  const [startPromptAnswered, setStartPromptAnswered] = useState(false);
  // Nothing on this page adds waveform selections yet; the drawer lists and deletes them.
  const [waveformSelections, setWaveformSelections] = useState<InsightSelection[]>([]);
  const [waveformDebugSnapshot, setWaveformDebugSnapshot] = useState<PeakDiagnosticsReport | null>(null);
  const [doubleSpace, setDoubleSpace] = usePreference(PREF_KEYS.doubleSpace, false);
  const [linkWaveform, setLinkWaveform] = usePreference(PREF_KEYS.linkWaveform, true);
  const [playbackRate, setPlaybackRate] = useState(1);
  const [panelOpen, setPanelOpen] = useState(false);
  const [panelTab, setPanelTab] = useState<SidePanelTab>("session");
  const cloud = useCloudSync();
  const adminMode = useSyncExternalStore(cloud.subscribeAdminMode, cloud.getAdminMode);
  const admin = adminMode.allowed && adminMode.enabled;
  const selection = useAudioSyncSelector((v) => v.selection);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [exportSettings, setExportSettings] = useState<ExportSettings>(exportSettingsOf(null));
  const [boost, setBoost] = useState({ channel: 0, percent: 150, busy: false, error: null as string | null });
  const [toast, setToast] = useState<{ id: string; text: string; range: TimeRange } | null>(null);
  const [mixerExpanded, setMixerExpanded] = useState(false);
  // The mixer reports levels about 20 times a second while playing. They live in one array that
  // is updated in place, not in React state: a page re-render per report would redraw the whole
  // transcript. The editor reads it with every playhead tick.
  const channelLevels = useRef<number[]>([0, 0, 0, 0]).current;
  const [smartChannels] = usePreference(PREF_KEYS.smartChannels, false);
  const smart = useRef<SmartState>({ streakMs: 0, lastMoveAt: 0 });

  const { words, channelConfig } = data;
  const deriveParagraphs = useCallback((list: readonly WordJson[]) => deriveSpeakerParagraphs(list, channelConfig), [channelConfig]);
  const paragraphs = useSpeakerParagraphs(words, deriveParagraphs);
  const labels = useMemo(() => channelLabelLookup(channelConfig), [channelConfig]);
  const channelPeaks = useMemo(() => readChannelPeaks(t), [t.channelPeaksJson]); // eslint-disable-line react-hooks/exhaustive-deps
  const channelPeakArrays = useMemo(() => readPeakArrays(t.channelPeaksJson), [t.channelPeaksJson]);
  const initialChannelConfig = useMemo(() => readChannelConfig(t.channelConfig), [t.channelConfig]);
  const mixPeaksDto = useMemo(
    () => (data.mixPeaks ? { bins: data.mixPeaks.min.length, duration: data.mixPeaks.duration, min: data.mixPeaks.min as unknown as number[], max: data.mixPeaks.max as unknown as number[] } : null),
    [data.mixPeaks],
  );
  // Derivations below read a few fields of each word and are kept while only others change (the
  // listen trail's "heard" marks arrive several times a second during playback).
  const firstWordsByChannel = useWordFieldsMemo(words, ["channel", "word", "start"], (list) => {
    const out: Record<number, { text: string; start: number }> = {};
    const seen: Record<number, WordJson[]> = {};
    for (const w of list) {
      if (typeof w.channel !== "number") continue;
      const chosen = (seen[w.channel] ??= []);
      if (chosen.length < 8) chosen.push(w);
    }
    for (const [ch, chosen] of Object.entries(seen)) out[Number(ch)] = { text: chosen.map((w) => w.word).join(" "), start: chosen[0]!.start };
    return out;
  });
  const onChannelLevels = useCallback(
    (levels: number[], at: { globalTime: number; playing: boolean }) => {
      channelLevels.length = levels.length;
      for (let i = 0; i < levels.length; i++) channelLevels[i] = levels[i]!;
      const step = smartChannelStep(smart.current, {
        enabledPref: smartChannels,
        playing: at.playing,
        levels,
        config: data.channelConfigRef.current,
        words: data.wordsRef.current,
        globalTime: at.globalTime,
        now: Date.now(),
      });
      smart.current = step.state;
      if (step.words) void data.saveWords(step.words);
    },
    [channelLevels, data, smartChannels],
  );
  const volumeSeries = useMemo(() => readChannelVolumeSeries(t), [t]);
  const currentStep = useMemo(() => readCurrentStep(t), [t]);
  const lastWordEnd = words.length > 0 ? words[words.length - 1]!.end : null;
  const barDuration = positiveMax([
    data.chunkTotalDurationSec,
    t.duration,
    data.mixPeaks?.duration,
    ...Object.values(channelPeaks ?? {}).map((p) => p?.duration),
    lastWordEnd,
  ]);
  const enabledChannelIndices = useMemo(
    () => (channelConfig.length === 0 || channelConfig.every((e) => e.enabled !== false) ? null : new Set(channelConfig.filter((e) => e.enabled !== false).map((e) => e.index))),
    [channelConfig],
  );
  // The reviewer's labels first, else the name the channel's words suggest.
  const inferredChannelNames = useWordFieldsMemo(words, ["channel", "speaker", "start", "end"], (list) => inferChannelNamesFromSpeakers(list));
  const channelLabels = useMemo(() => mergeChannelLabels(configuredChannelLabels(channelConfig), inferredChannelNames), [channelConfig, inferredChannelNames]);
  const [channelGatePassed, setChannelGatePassed] = useState(() => gatePassed(typeof window === "undefined" ? null : window.sessionStorage, t.id));
  const passChannelGate = () => {
    markGatePassed(typeof window === "undefined" ? null : window.sessionStorage, t.id);
    setChannelGatePassed(true);
  };
  const showChannelGate = needsChannelNaming({
    hasChannelAudio: (data.channelFiles.channelPaths?.length ?? 0) > 0 || isTrmPath(data.channelFiles.allMixPath),
    passed: channelGatePassed,
    config: channelConfig,
  });

  // Export template, once per page.
  useEffect(() => {
    api.getUserSettings().then(
      (s) => setExportSettings(exportSettingsOf(s)),
      () => {},
    );
  }, [api]);

  // ---- Top bar: title strip and export menu ----
  const exportContext = useRef({ words, paragraphs, settings: exportSettings, baseName: "transcript", speakerLabel: (w: WordJson) => wordSpeakerLabel(w, labels) });
  exportContext.current = {
    words,
    paragraphs,
    settings: exportSettings,
    baseName: exportBaseName(t.filename, data.audioChunks, data.scheduledStartAt),
    speakerLabel: (w: WordJson) => wordSpeakerLabel(w, labels),
  };
  const exportActions = useMemo(() => {
    const deps = programExportDeps(api);
    return buildExportActions(deps, () => ({ transcriptId: t.id, ...exportContext.current }));
  }, [api, t.id]);

  const status = data.saveStatus === "saving" ? "Saving" : data.saveStatus === "error" ? "Save failed" : (t.status ?? "").replaceAll("_", " ").trim() || "Active";
  // Rows imported before the probe stored a length have none: the loaded audio's length stands in.
  const loadedDuration = useAudioSyncSelector((v) => v.duration);
  const headerDuration = positiveMax([t.duration]) ?? positiveMax([loadedDuration]);
  useEffect(() => {
    const created = Date.parse(t.createdAt);
    proofreaderTitleBarStore.set({
      title: (t.filename ?? "").trim() || "Proofreader",
      duration: headerDuration !== null ? formatClockMs(headerDuration) : "--:--",
      uploadedAt: Number.isFinite(created)
        ? new Date(created).toLocaleString(undefined, { month: "short", day: "numeric", hour: "numeric", minute: "2-digit" })
        : "Unknown",
      status,
      exportMenuLabel: "Export",
      exportActions,
    });
  }, [t.filename, headerDuration, t.createdAt, status, exportActions]);
  useEffect(() => () => proofreaderTitleBarStore.reset(), []);

  // ---- Word-list operations ----
  const retranscribe = useCallback(
    async (range: TimeRange, channel: number | null) => {
      const r = normalizeAltRange(range);
      const source = alternativeSource(data.channelFiles, t.fileUrl, channel);
      if (!source) return;
      try {
        const fresh = await retranscribeRange(api, source.path, r.start, r.end, source.channelIndex);
        if (fresh.length === 0) return;
        const alt = buildAlternative(r, fresh, channel, data.channelConfigRef.current);
        data.setAlternatives([...data.alternativesRef.current, alt]);
        setToast({ id: alt.id, text: alternativeToastText(alt), range: alt.range });
      } catch (error) {
        console.error(channel === null ? "Re-transcribe selection failed" : "Re-transcribe selection for channel failed", error);
      }
    },
    [api, data, t.fileUrl],
  );

  useEffect(() => {
    if (!toast) return;
    const timer = setTimeout(() => setToast(null), 8000);
    return () => clearTimeout(timer);
  }, [toast]);

  const useAlternative = useCallback(
    async (altId: string) => {
      const alt = data.alternativesRef.current.find((a) => a.id === altId);
      if (!alt) return;
      await data.saveWords(applyAlternative(data.wordsRef.current, alt));
      data.setAlternatives(data.alternativesRef.current.filter((a) => a.id !== altId));
      setToast((cur) => (cur?.id === altId ? null : cur));
    },
    [data],
  );

  const dismissAlternative = useCallback(
    (altId: string) => {
      data.setAlternatives(data.alternativesRef.current.filter((a: SelectionAlternative) => a.id !== altId));
      setToast((cur) => (cur?.id === altId ? null : cur));
    },
    [data],
  );

  const runBoost = useCallback(async (channel = boost.channel, percent = boost.percent) => {
    const plan = boostPlan(channel, percent, data.channelFiles);
    if (!plan) {
      setBoost((b) => ({ ...b, error: "No audio path for this channel" }));
      return;
    }
    setBoost((b) => ({ ...b, busy: true, error: null }));
    try {
      const wav = await api.exportChannelWithGain(plan.filePath, plan.channelIndex, plan.gain);
      const fresh = await transcribeWavFile(api, wav);
      const c = channel;
      const next = [...data.wordsRef.current.filter((w) => w.channel !== c), ...fresh.map((w) => ({ ...w, channel: c }))].sort(
        (a, b) => (a.start ?? 0) - (b.start ?? 0),
      );
      await data.saveWords(next);
      setBoost((b) => ({ ...b, error: null }));
    } catch (error) {
      console.error("Boost & re-transcribe failed", error);
      setBoost((b) => ({ ...b, error: errorText(error) }));
    } finally {
      setBoost((b) => ({ ...b, busy: false }));
    }
  }, [api, boost.channel, boost.percent, data]);

  // ---- Side panel published for the top bar's Tools button ----
  useEffect(() => {
    debugPanelStore.replace({
      available: true,
      open: panelOpen,
      tab: panelTab,
      setOpen: setPanelOpen,
      setTab: (tab) => setPanelTab(tab as SidePanelTab),
      panel: null,
      filename: t.filename ?? null,
    });
  }, [panelOpen, panelTab, t.filename]);
  useEffect(() => () => debugPanelStore.reset(), []);
  // Admin tabs close with admin mode, so the Tools button never reopens onto a hidden tab.
  useEffect(() => {
    if (!admin && (panelTab === "waveform" || panelTab === "debug")) setPanelTab("session");
  }, [admin, panelTab]);

  // ---- Command palette (Cmd/Ctrl+K; never while typing) ----
  useKeyScope("proofreader");
  useShortcut("proofreader.commandPalette", () => setPaletteOpen((open) => !open));
  const saveRangeEdit = (next: WordJson[] | null) => {
    if (next) void data.saveWords(next);
  };
  const overtalkRegions = useMemo(() => readOvertalkRegions(t), [t]);
  const startMs = data.scheduledStartAt ? Date.parse(data.scheduledStartAt) : NaN;
  const audioTimeToLocalTime = (sec: number) => formatPlayheadTime(sec, Number.isFinite(startMs) ? startMs : null);
  const recordingTime = useMemo(() => parseRecordingTimeFromFilename(t.filename), [t.filename]);
  const segments = useWordFieldsMemo(words, ["speaker", "start", "end", "word"], (list) => speakerSegments(t.stepResults, list), [t.stepResults]);
  const retranscribeChannelOptions = useMemo(
    () => channelConfig.map((e) => ({ index: e.index, label: e.label?.trim() || `Channel ${e.index + 1}` })),
    [channelConfig],
  );

  const processing = Boolean(t.status) && !["COMPLETED", "ERROR"].includes((t.status ?? "").toUpperCase());
  const progress = typeof t.progressPercent === "number" && Number.isFinite(t.progressPercent) ? t.progressPercent : null;

  const chunk = data.mixChunks[data.currentMixChunkIndex.current];
  const volumeHintDurationSec =
    typeof lastWordEnd === "number" && Number.isFinite(lastWordEnd) && lastWordEnd > 0
      ? lastWordEnd
      : typeof t.duration === "number" && Number.isFinite(t.duration) && t.duration > 0
        ? t.duration
        : 1;
  const saveFromEditor = useCallback((next: WordJson[]) => void data.saveWords(next), [data]);
  const qa = useQaActions({ api, wordsRef: data.wordsRef, saveWords: data.saveWords, transcriptId: data.isSample ? null : t.id });
  const renameFromTranscript = useCallback(
    (req: TranscriptRenameRequest) => {
      const result = renameSpeaker(data.wordsRef.current, data.channelConfigRef.current, {
        newLabel: req.newLabel,
        scope: req.scope,
        globalWordIndices: req.globalWordIndices,
        originalLabel: req.originalLabel,
      });
      if (!result) return;
      if (result.config) data.changeChannelConfig(result.config, { relabelWords: false });
      void data.writeWordsDirect(result.words, req.scope === "segment" ? "Failed to persist segment speaker rename" : "Failed to persist global speaker rename");
    },
    [data],
  );
  const channelActivityLevels =
    (data.channelFiles.channelPaths?.length ?? 0) > 0 || isTrmPath(data.channelFiles.allMixPath) || channelConfig.length >= 2 ? channelLevels : null;

  return (
    <div className="relative pb-24" data-proofreader-page="">
      {data.mixChunks.length > 0 && <ChunkFollower data={data} />}
      {data.audioError && (
        <div role="alert" className="mx-3 mt-2 rounded border border-amber-500/40 bg-amber-500/10 p-3 text-sm">
          <p className="font-medium">Audio unavailable</p>
          <p>{data.audioError}</p>
          <button type="button" className="mt-2 rounded border border-border px-2 py-1" onClick={() => void data.retryAudio()}>
            Rebuild TRM / retry audio
          </button>
          <p className="mt-1 text-xs text-muted-foreground">Tip: export or share a self-contained .qeb package so paths and media stay together.</p>
        </div>
      )}
      <StickyMixerBar
        duration={barDuration ?? 0}
        channelConfig={channelConfig}
        onChannelConfigChange={data.changeChannelConfig}
        channelFiles={data.channelFiles}
        channelPeaks={channelPeakArrays}
        peaks={mixPeaksDto}
        firstWordsByChannel={firstWordsByChannel}
        transcript={t}
        initialChannelConfig={initialChannelConfig}
        audioChunks={data.audioChunks.length > 0 ? data.audioChunks : null}
        audioRef={data.audioElement as RefObject<HTMLAudioElement | null>}
        timeOffset={data.mixChunks.length > 0 ? (chunk?.globalStartSec ?? 0) : 0}
        mixerExpanded={mixerExpanded}
        onMixerExpandedChange={setMixerExpanded}
        commandPaletteOpen={paletteOpen}
        onCompositeWaveformDebug={setWaveformDebugSnapshot}
        onChannelLevelsChange={onChannelLevels}
        onChannelVolumeCommit={data.commitVolume}
        channelVolumeSeries={volumeSeries}
        volumeHintDurationSec={barDuration ?? volumeHintDurationSec}
        filename={t.filename}
        playbackRate={playbackRate}
        onPlaybackRateChange={setPlaybackRate}
        totalDurationSec={data.chunkTotalDurationSec > 0 ? data.chunkTotalDurationSec : undefined}
        renderControlBar={(bar) => (
          <ProofreaderControlBar
            {...bar}
            audioSrc={data.audioSrc}
            onAudioRef={data.setAudioElement}
            scheduledStartAt={data.scheduledStartAt}
            onScheduledStartChange={data.setScheduledStartAt}
            duration={barDuration}
            timeOffset={data.mixChunks.length > 0 ? bar.timeOffset : undefined}
            onEndedChunk={data.mixChunks.length > 0 ? () => void playNextChunk(data, files.filePathToUrl) : undefined}
            totalDurationSec={data.chunkTotalDurationSec > 0 ? data.chunkTotalDurationSec : undefined}
            onBeforePlay={data.takeResumePoint}
            onRetranscribeSelection={(range) => void retranscribe(range, null)}
            listenTrailEnabled={listenTrail}
            onListenTrailToggle={() => setListenTrail(!listenTrail)}
            transcriptSaveStatusLine={saveStatusLine(data.saveStatus, data.lastSavedAt)}
          />
        )}
      />
      <ProofreaderSidePanel
        open={panelOpen}
        tab={panelTab}
        admin={admin}
        filename={t.filename ?? null}
        onOpenChange={setPanelOpen}
        onTabChange={setPanelTab}
        notes={data.reviewerNotes}
        onNotesChange={data.setReviewerNotes}
        linkWaveform={linkWaveform}
        onLinkWaveformChange={setLinkWaveform}
        doubleSpace={doubleSpace}
        onDoubleSpaceChange={setDoubleSpace}
        fileUrl={t.fileUrl}
        channelConfig={channelConfig}
        hasBoostSource={Boolean(data.channelFiles.allMixPath || data.channelFiles.channelPaths?.length)}
        promptAfterVolumeSave={data.promptAfterVolumeSave}
        onPromptAfterVolumeSaveChange={data.setPromptAfterVolumeSave}
        audioError={data.audioError}
        onRetryAudio={() => void data.retryAudio()}
        waveformError={data.waveformError}
        onRetryWaveform={data.retryWaveform}
        boost={boost}
        onBoostChange={(patch) => setBoost((b) => ({ ...b, ...patch }))}
        onBoost={() => void runBoost()}
        slots={{
          trmHint: <TrmHintCard filepath={t.fileUrl} />,
          trmInfo: <TrmInfoPanel trmFilePath={t.fileUrl} />,
          telemetry: <AiUsagePanel transcript={t} />,
          waveform: <PeaksInspector snapshot={waveformDebugSnapshot} />,
          structure: (
            <div className="space-y-3">
              {segments.length > 0 && (
                <SuggestedSplitHint speakerSegments={segments} onSplitAt={(at) => saveRangeEdit(splitParagraphAt(data.wordsRef.current, paragraphs, at))} />
              )}
              <ParagraphActions
                speakerParagraphs={paragraphs}
                onSplitAtCursor={(time) => {
                  const next = splitParagraphAt(data.wordsRef.current, paragraphs, time);
                  if (next) void data.saveWords(next);
                }}
                onMergeWithNext={(start) => {
                  const next = mergeWithNext(data.wordsRef.current, paragraphs, start);
                  if (next) void data.saveWords(next);
                }}
              />
            </div>
          ),
          textTools: <TextCleanupPanel words={words} selection={selection} onApplyWords={saveFromEditor} />,
        }}
      />
      <ProofreaderHotkeys words={words} onToggleListenTrail={() => setListenTrail(!listenTrail)} onToggleWordTimings={() => setWordTimings(!wordTimings)} />
      <LaserPointer enabled={laserOn} onEnabledChange={setLaserOn} />
      <ChannelNamingGate
        open={showChannelGate}
        channels={channelConfig}
        onApply={(next) => {
          data.changeChannelConfig(next);
          passChannelGate();
        }}
        onSkip={passChannelGate}
      />
      <VolumeChangePrompt
        notice={data.volumePrompt}
        onJustListening={() => data.setVolumePrompt(null)}
        onRetranscribe={() => {
          const n = data.volumePrompt;
          data.setVolumePrompt(null);
          if (n) void runBoost(n.channelIndex, n.gainPercent);
        }}
      />
      <VolumeChangeNote
        notice={data.volumeNote}
        onDismiss={() => data.setVolumeNote(null)}
        onRetranscribe={() => {
          const n = data.volumeNote;
          data.setVolumeNote(null);
          if (n) void runBoost(n.channelIndex, n.gainPercent);
        }}
      />
      <InsightsDrawer
        open={insightsOpen}
        onToggle={() => setInsightsOpen((o) => !o)}
        showTrigger={false}
        checkpoints={data.checkpoints}
        onCheckpointsChange={data.setCheckpoints}
        selections={waveformSelections}
        onSelectionsChange={setWaveformSelections}
        overtalkRegions={overtalkRegions}
        audioTimeToLocalTime={audioTimeToLocalTime}
      />
      {!startPromptAnswered && (
        <RecordingStartPrompt
          parsedTime={recordingTime}
          currentStartTime={data.scheduledStartAt}
          onAccept={(iso) => {
            setStartPromptAnswered(true);
            data.setScheduledStartAt(iso);
          }}
          onDismiss={() => setStartPromptAnswered(true)}
        />
      )}
      <CommandPalette
        open={paletteOpen}
        onClose={() => setPaletteOpen(false)}
        checkpoints={data.checkpoints}
        onAddCheckpoint={(time) => data.addCheckpoint(time)}
        onToggleInsights={() => setInsightsOpen((o) => !o)}
        onToggleDebugCompare={() => {
          if (panelOpen && panelTab === "debug") setPanelOpen(false);
          else {
            setPanelTab("debug");
            setPanelOpen(true);
          }
        }}
        onExpandChannelMixer={() => {
          setMixerExpanded(true);
          setPaletteOpen(false);
        }}
        onOpenTextCleanup={() => {
          setPanelTab("textTools");
          setPanelOpen(true);
          setPaletteOpen(false);
        }}
        onConfirmWordSelection={(range) => saveRangeEdit(confirmRange(data.wordsRef.current, range))}
        onConvertSelectionQA={qa.convert}
        onCopySelectionQA={qa.copy}
        laserPointerOn={laserOn}
        onToggleLaserPointer={() => setLaserOn((on) => !on)}
        wordTimingsOn={wordTimings}
        onToggleWordTimings={() => setWordTimings(!wordTimings)}
      />
      <main className="mx-auto max-w-5xl px-4">
        {processing && (
          <>
            <div className="sticky z-20 mt-2 rounded border border-sky-500/40 bg-sky-500/10 p-2 text-sm" style={{ top: "calc(var(--app-navbar-height, 0px) + 9rem)" }}>
              <div className="flex items-center gap-2">
                <Loader2 className="size-4 animate-spin" />
                <span>Current step: {currentStep ?? "Transcription in progress…"}</span>
                {progress !== null && <span className="ml-auto font-mono">{Math.round(progress)}%</span>}
              </div>
              {progress !== null && (
                <div className="mt-1 h-1 rounded bg-muted">
                  <div className="h-1 rounded bg-sky-400" style={{ width: `${Math.min(100, Math.max(0, progress))}%` }} />
                </div>
              )}
            </div>
            <p className="mt-2 text-sm text-muted-foreground">
              Processing… transcript updates continuously. Waveforms may take a moment; if unavailable, you can still edit text.
              {currentStep ? ` (${currentStep})` : ""}
            </p>
          </>
        )}
        <div className="mt-10">
          <TranscriptContextMenu
            localWords={words}
            onRetranscribeMixRange={(range) => void retranscribe(range, null)}
            onRetranscribeChannelRange={(index, range) => void retranscribe(range, index)}
            retranscribeChannelOptions={retranscribeChannelOptions}
            listenTrailEnabled={listenTrail}
            onRemoveProofForRange={(range) => saveRangeEdit(removeProofInRange(data.wordsRef.current, range))}
            onRenameSpeakerForTimeRange={(range, label) => saveRangeEdit(renameSpeakerInRange(data.wordsRef.current, range, label))}
            onCopyQA={qa.copy}
            onConvertQA={qa.convert}
          >
          <SyncedTranscriptEditor
            words={words}
            setLocalWords={data.setWords}
            onWordsChange={saveFromEditor}
            speakerParagraphs={paragraphs}
            enabledChannelIndices={enabledChannelIndices}
            onSpeakerRenameFromTranscript={renameFromTranscript}
            listenTrailEnabled={listenTrail}
            showWordTimings={wordTimings}
            channelLabels={channelLabels}
            linkWaveformToVisibleTranscript={linkWaveform}
            channelActivityLevels={channelActivityLevels}
            channelVolumeSeries={volumeSeries}
            volumeHintDurationSec={volumeHintDurationSec}
          />
          </TranscriptContextMenu>
        </div>
      </main>
      <MatterIntelDrawer />
      <QaMessage message={qa.message} onDismiss={qa.dismissMessage} />
      {toast && (
        <div role="status" className="fixed right-4 bottom-4 z-50 w-80 rounded-lg border border-border bg-card p-3 shadow-xl">
          <div className="flex items-center">
            <p className="font-medium">New transcription ready</p>
            <button type="button" className="ml-auto text-xs" title="Dismiss" onClick={() => dismissAlternative(toast.id)}>
              ✕
            </button>
          </div>
          <p className="mt-1 line-clamp-3 text-sm">{toast.text || "(no words recognised)"}</p>
          <p className="text-xs text-muted-foreground">
            {toast.range.start.toFixed(1)}s – {toast.range.end.toFixed(1)}s
          </p>
          <div className="mt-2 flex gap-2 text-sm">
            <button type="button" className="rounded border border-border px-2 py-1" onClick={() => void useAlternative(toast.id)}>
              Use this wording
            </button>
            <button
              type="button"
              className="rounded border border-border px-2 py-1"
              onClick={() => {
                const el = document.querySelector(`[data-proofreader-alt-id="${CSS.escape(toast.id)}"]`);
                el?.scrollIntoView({ behavior: "smooth", block: "center" });
                setToast(null);
              }}
            >
              View below
            </button>
          </div>
        </div>
      )}
    </div>
  );
}

/** A chunked mix plays one chunk file at a time: the file under the playhead is loaded. */
function ChunkFollower({ data }: { data: ProofreaderData }) {
  const files = useFileUrls();
  const store = useAudioSyncStore();
  const loadedPath = useRef<string | null>(null);
  useEffect(() => {
    const follow = () => {
      const chunks = data.mixChunks;
      if (chunks.length === 0) return;
      const tNow = store.getSnapshot().currentTime;
      let i = chunks.findIndex((c) => c.globalStartSec <= tNow && tNow < c.globalEndSec);
      if (tNow < chunks[0]!.globalStartSec) i = 0;
      else if (tNow >= chunks[chunks.length - 1]!.globalEndSec || i < 0) i = chunks.length - 1;
      data.currentMixChunkIndex.current = i;
      const c = chunks[i]!;
      if (c.filePath === loadedPath.current) return;
      loadedPath.current = c.filePath;
      void files.filePathToUrl(c.filePath).then((url) => {
        if (loadedPath.current !== c.filePath) return;
        // The place in the new chunk is set once the chunk has loaded (set at once, it would go
        // with the old source): where the playhead is now, or a seek made meanwhile.
        const { currentTime: now, lastSeekMeta } = store.getSnapshot();
        const el = data.audioElement.current;
        const place = () => {
          const latest = store.getSnapshot().lastSeekMeta;
          const at = (latest.id !== lastSeekMeta.id ? latest.timeSec : now) - c.globalStartSec;
          if (el && loadedPath.current === c.filePath) el.currentTime = Math.min(Math.max(0, at), Math.max(0, c.durationSec - 0.001));
        };
        el?.addEventListener("loadedmetadata", place, { once: true });
        data.setAudioSrc(url);
      });
    };
    follow();
    return store.subscribe(follow);
  }, [data, files, store]);
  return null;
}

async function playNextChunk(data: ProofreaderData, toUrl: (p: string) => Promise<string>) {
  const next = data.mixChunks.find((c) => c.chunkIndex === (data.mixChunks[data.currentMixChunkIndex.current]?.chunkIndex ?? -2) + 1);
  const el = data.audioElement.current;
  if (!next || !el) return;
  data.currentMixChunkIndex.current += 1;
  try {
    data.setAudioSrc(await toUrl(next.filePath));
    await el.play();
  } catch {
    /* the next user action retries */
  }
}
