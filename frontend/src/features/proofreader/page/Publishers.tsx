// What the page publishes for the top bar, which does not hold the page: the title strip with the
// export menu, and the tools panel's state. Parts of their own that draw nothing, so a change of
// the save status re-renders only them.
import type { WordJson } from "@qeb/pipeline";
import { useEffect, useMemo, useState } from "react";
import { useDesktopApi } from "@/api/NativeContext";
import { useAudioSyncSelector } from "@/features/playback";
import { debugPanelStore, proofreaderTitleBarStore } from "@/shared/store/pageStores";
import type { SidePanelTab } from "../panels/ProofreaderSidePanel";
import { buildExportActions, exportBaseName, exportSettingsOf, type ExportSettings } from "../export/exportActions";
import { programExportDeps } from "../export/programExports";
import { formatClockMs } from "../state/editorHelpers";
import { channelLabelLookup, wordSpeakerLabel } from "../state/reviewData";
import { useProofreaderStore, useRecordField, useTranscript, useWordsState } from "../store/hooks";
import type { ProofreaderStore } from "../store/proofreaderStore";
import { paragraphsOf, positiveMax } from "./derived";

/** What an export takes, read when it runs (never a stale render's words). */
function exportContextNow(store: ProofreaderStore, settings: ExportSettings) {
  const t = store.record.get().transcript;
  const words = store.words.current();
  const labels = channelLabelLookup(store.channels.current());
  return {
    transcriptId: store.id,
    words,
    paragraphs: paragraphsOf(store, words, labels),
    settings,
    baseName: exportBaseName(t?.filename, store.audio.slice.get().storedChunks, store.review.slice.get().scheduledStartAt),
    speakerLabel: (w: WordJson) => wordSpeakerLabel(w, labels),
  };
}

/** The stored export template and paragraph spacing, read once per mount. */
export function useExportSettings(): ExportSettings {
  const api = useDesktopApi();
  const [settings, setSettings] = useState<ExportSettings>(exportSettingsOf(null));
  useEffect(() => {
    api.getUserSettings().then(
      (s) => setSettings(exportSettingsOf(s)),
      () => {},
    );
  }, [api]);
  return settings;
}

export function TitleBarPublisher() {
  const api = useDesktopApi();
  const store = useProofreaderStore();
  const t = useTranscript();
  const settings = useExportSettings();
  const exportActions = useMemo(() => buildExportActions(programExportDeps(api), () => exportContextNow(store, settings)), [api, store, settings]);

  const saveStatus = useWordsState((s) => s.saveStatus);
  const status = saveStatus === "saving" ? "Saving" : saveStatus === "error" ? "Save failed" : (t.status ?? "").replaceAll("_", " ").trim() || "Active";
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
  return null;
}

/** The tools panel's state for the top bar's Tools button. */
export function useSidePanelPublication(open: boolean, tab: SidePanelTab, setOpen: (open: boolean) => void, setTab: (tab: SidePanelTab) => void, admin: boolean) {
  const filename = useRecordField((t) => t.filename ?? null);
  useEffect(() => {
    debugPanelStore.replace({
      available: true,
      open,
      tab,
      setOpen,
      setTab: (next) => setTab(next as SidePanelTab),
      panel: null,
      filename,
    });
  }, [open, tab, setOpen, setTab, filename]);
  useEffect(() => () => debugPanelStore.reset(), []);
  // Admin tabs close with admin mode, so the Tools button never reopens onto a hidden tab.
  useEffect(() => {
    if (!admin && (tab === "waveform" || tab === "debug")) setTab("session");
  }, [admin, tab, setTab]);
}
