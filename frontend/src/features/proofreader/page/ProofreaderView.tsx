// The loaded proofreader: the composition of its parts around one per-transcript store. The view
// holds only what its parts share (panel, palette, preferences); it reads no words and no channel
// settings, so neither a heard mark nor a fader move re-renders it.
import type { WordJson } from "@qeb/pipeline";
import { memo, useCallback, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { useDesktopApi } from "@/api/NativeContext";
import { MatterIntelDrawer } from "@/features/matter";
import type { PeakDiagnosticsReport } from "@/features/playback";
import { useCloudSync } from "@/features/sync";
import { useKeyScope, useShortcut } from "@/shared/keyboard/keymap";
import { CommandPalette } from "../controls/CommandPalette";
import { LaserPointer } from "../controls/LaserPointer";
import { ProofreaderHotkeys } from "../controls/ProofreaderHotkeys";
import type { SidePanelTab } from "../panels/ProofreaderSidePanel";
import { confirmRange, type TimeRange } from "../state/wordListOps";
import { useAudio, useProofreaderStore, useReview, useWordsByFields } from "../store/hooks";
import { ChunkFollower } from "./chunks";
import { EditorSection } from "./EditorSection";
import { MixerSection } from "./MixerSection";
import { AudioUnavailable, ChannelGate, InsightsSection, ProcessingBanner, RecordingStartOffer, VolumeNotices } from "./Notices";
import { usePreference } from "./preferences";
import { TitleBarPublisher, useSidePanelPublication } from "./Publishers";
import { SidePanelSection } from "./SidePanelSection";
import { AlternativeToast, useAlternatives } from "./useAlternatives";
import { useBoost } from "./useBoost";
import { QaMessage, useQaActions } from "./useQaActions";

/** The hotkeys step through the words' times: they re-render with a change of those alone, not
 *  with a heard mark. */
const HOTKEY_FIELDS: readonly (keyof WordJson)[] = ["start", "end"];
function Hotkeys(props: { onToggleListenTrail: () => void; onToggleWordTimings: () => void }) {
  const words = useWordsByFields(HOTKEY_FIELDS);
  return <ProofreaderHotkeys words={words} {...props} />;
}

export const ProofreaderView = memo(function ProofreaderView() {
  const api = useDesktopApi();
  const store = useProofreaderStore();
  const { words, review } = store;
  const [listenTrail, setListenTrail] = usePreference("listenTrail");
  const [wordTimings, setWordTimings] = usePreference("wordTimings");
  const [doubleSpace, setDoubleSpace] = usePreference("doubleSpace");
  const [linkWaveform, setLinkWaveform] = usePreference("linkWaveform");
  const [laserOn, setLaserOn] = useState(false);
  const [insightsOpen, setInsightsOpen] = useState(false);
  const [waveformDebugSnapshot, setWaveformDebugSnapshot] = useState<PeakDiagnosticsReport | null>(null);
  const [panelOpen, setPanelOpen] = useState(false);
  const [panelTab, setPanelTab] = useState<SidePanelTab>("session");
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [mixerExpanded, setMixerExpanded] = useState(false);
  const cloud = useCloudSync();
  const adminMode = useSyncExternalStore(cloud.subscribeAdminMode, cloud.getAdminMode);
  const admin = adminMode.allowed && adminMode.enabled;
  const chunked = useAudio((s) => s.mixChunks.length > 0);
  const checkpoints = useReview((s) => s.checkpoints);
  // The mixer reports levels about 20 times a second while playing. They live in one array that
  // is updated in place, not in React state: a page re-render per report would redraw the whole
  // transcript. The editor reads it with every playhead tick.
  const channelLevels = useRef<number[]>([0, 0, 0, 0]).current;
  const boost = useBoost(store);
  const alternatives = useAlternatives(store);
  const wordsRef = useMemo(() => ({ get current() { return words.current(); } }), [words]);
  const qa = useQaActions({ api, wordsRef, saveWords: words.saveWords, transcriptId: store.isSample ? null : store.id });
  const retranscribe = alternatives.retranscribe;
  const useAlternative = useCallback((altId: string) => void alternatives.use(altId), [alternatives.use]);
  const retranscribeRange = useCallback((range: TimeRange, channel: number | null) => void retranscribe(range, channel), [retranscribe]);
  const toggleListenTrail = useCallback(() => setListenTrail(!listenTrail), [listenTrail, setListenTrail]);
  useSidePanelPublication(panelOpen, panelTab, setPanelOpen, setPanelTab, admin);

  // ---- Command palette (Cmd/Ctrl+K; never while typing) ----
  useKeyScope("proofreader");
  useShortcut("proofreader.commandPalette", () => setPaletteOpen((open) => !open));
  const saveRangeEdit = (next: ReturnType<typeof confirmRange>) => {
    if (next) void words.saveWords(next);
  };

  return (
    <div className="relative pb-24" data-proofreader-page="">
      <TitleBarPublisher />
      {chunked && <ChunkFollower />}
      <AudioUnavailable />
      <MixerSection
        mixerExpanded={mixerExpanded}
        onMixerExpandedChange={setMixerExpanded}
        commandPaletteOpen={paletteOpen}
        onWaveformDebug={setWaveformDebugSnapshot}
        channelLevels={channelLevels}
        listenTrail={listenTrail}
        onListenTrailToggle={toggleListenTrail}
        onRetranscribe={(range) => void retranscribe(range, null)}
      />
      <SidePanelSection
        open={panelOpen}
        tab={panelTab}
        admin={admin}
        onOpenChange={setPanelOpen}
        onTabChange={setPanelTab}
        linkWaveform={linkWaveform}
        onLinkWaveformChange={setLinkWaveform}
        doubleSpace={doubleSpace}
        onDoubleSpaceChange={setDoubleSpace}
        boost={boost}
        waveformDebugSnapshot={waveformDebugSnapshot}
        wordTimings={wordTimings}
      />
      <Hotkeys onToggleListenTrail={() => setListenTrail(!listenTrail)} onToggleWordTimings={() => setWordTimings(!wordTimings)} />
      <LaserPointer enabled={laserOn} onEnabledChange={setLaserOn} />
      <ChannelGate />
      <VolumeNotices boost={boost} />
      <InsightsSection open={insightsOpen} onToggle={() => setInsightsOpen((o) => !o)} />
      <RecordingStartOffer />
      <CommandPalette
        open={paletteOpen}
        onClose={() => setPaletteOpen(false)}
        checkpoints={checkpoints}
        onAddCheckpoint={(time) => review.addCheckpoint(time)}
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
        onConfirmWordSelection={(range) => saveRangeEdit(confirmRange(words.current(), range))}
        onConvertSelectionQA={qa.convert}
        onCopySelectionQA={qa.copy}
        laserPointerOn={laserOn}
        onToggleLaserPointer={() => setLaserOn((on) => !on)}
        wordTimingsOn={wordTimings}
        onToggleWordTimings={() => setWordTimings(!wordTimings)}
      />
      <main className="mx-auto max-w-5xl px-4">
        <ProcessingBanner />
        <EditorSection
          listenTrail={listenTrail}
          wordTimings={wordTimings}
          linkWaveform={linkWaveform}
          channelLevels={channelLevels}
          onRetranscribe={retranscribeRange}
          onCopyQA={qa.copy}
          onConvertQA={qa.convert}
          onUseAlternative={useAlternative}
          onDismissAlternative={alternatives.dismiss}
        />
      </main>
      <MatterIntelDrawer />
      <QaMessage message={qa.message} onDismiss={qa.dismissMessage} />
      <AlternativeToast alternatives={alternatives} />
    </div>
  );
});
