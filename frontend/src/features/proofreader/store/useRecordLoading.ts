// Loading the record: once when the page opens, then every 2 s while the transcript is still
// being processed, so its words and progress follow the run.
import { useEffect } from "react";
import type { Transcript } from "@/api/records";
import { readChannelFiles } from "../state/reviewData";
import type { ProofreaderStore } from "./proofreaderStore";
import { sameItems, useSlice } from "./slice";

const REFRESH_MS = 2000;

const isFinal = (status: string | null | undefined) => {
  const s = (status ?? "").toUpperCase();
  return s === "COMPLETED" || s === "ERROR";
};

/** One console line on what the record lacks for the proofreader. */
function logArtifactCheck(t: Transcript): void {
  const issues: string[] = [];
  if (t.channelFiles && t.channelFiles.trim() !== "") {
    try {
      JSON.parse(t.channelFiles);
    } catch {
      issues.push("channelFiles JSON invalid");
    }
  }
  const files = readChannelFiles(t);
  const hasFileUrl = (t.fileUrl ?? "").trim() !== "";
  const hasMix = (files.allMixPath ?? "").trim() !== "";
  const channelPaths = (files.channelPaths ?? []).filter((p) => p.trim() !== "").length;
  if (!hasFileUrl && !hasMix && channelPaths === 0) issues.push("no fileUrl and no channel mix / channelPaths");
  if (!t.rawJson && !t.fullText && !t.renderedText) issues.push("no transcript text (rawJson / fullText / renderedText)");
  if ((t.status ?? "").toUpperCase() === "COMPLETED" && typeof t.wordCountInitial !== "number" && typeof t.wordCountFinal !== "number")
    issues.push("status COMPLETED but no word counts (word JSON may be missing)");
  if (issues.length > 0) console.warn("[qeb:fe] transcript artifact check", { id: t.id, issues });
  else console.info("[qeb:fe] transcript artifact check ok", { id: t.id, hasFileUrl, hasMix, channelPaths });
}

/** The fields the check reads: it runs again only when one of them changed. */
const artifactFields = (s: { transcript: Transcript | null }): unknown[] => {
  const t = s.transcript;
  return t ? [t.id, t.fileUrl, t.channelFiles, t.rawJson, t.fullText, t.renderedText, t.status, t.wordCountInitial, t.wordCountFinal] : [];
};

export function useRecordLoading(store: ProofreaderStore): void {
  const { id, deps, isSample } = store;

  useEffect(() => {
    const { api, sample } = deps;
    store.record.set({ loading: true, loadError: null });
    void (async () => {
      if (sample && isSample) {
        store.applyFirstRecord(sample.transcript());
      } else {
        try {
          const record = await api.getTranscript(id);
          if (!store.isOpen()) return;
          if (record) store.applyFirstRecord(record);
          else store.record.set({ loadError: "Transcript not found" });
        } catch (error) {
          if (!store.isOpen()) return;
          console.error("Failed to load transcript", error);
          store.record.set({ loadError: "Failed to load transcript" });
        }
      }
      if (store.isOpen()) store.record.set({ loading: false });
    })();
  }, [store, id, deps, isSample]);

  // Refresh while the transcript is still being processed.
  const status = useSlice(store.record, (s) => (s.transcript ? (s.transcript.status ?? "") : null));
  useEffect(() => {
    if (status === null || isSample || isFinal(status)) return;
    const timer = setInterval(() => {
      deps.api.getTranscript(id).then(
        (record) => {
          if (store.isOpen() && record) store.replaceTranscript(record);
        },
        () => {},
      );
    }, REFRESH_MS);
    return () => clearInterval(timer);
  }, [store, deps, id, isSample, status]);

  const artifacts = useSlice(store.record, artifactFields, sameItems);
  useEffect(() => {
    const t = store.record.get().transcript;
    if (t) logArtifactCheck(t);
  }, [store, artifacts]);
}
