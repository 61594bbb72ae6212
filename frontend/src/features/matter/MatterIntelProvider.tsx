// Keeps the facts of the matter for the transcript open in the proofreader: read from the case
// metadata, edited by the user, and filled in by a summary and a facts extraction.
//
// Every write of the metadata goes through one queue per provider, so an edit and an analysis
// never land out of order; each write starts from the latest metadata state, so quick edits of
// different fields and edits made while the model calls run all survive.

import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type ReactNode,
} from "react";
import { errorText } from "@qeb/pipeline/errors";
import { useDesktopApi } from "@/api/NativeContext";
import type { Transcript } from "@/api/records";
import {
  countWords,
  deriveMatterFields,
  mergeAnalysisIntoMetadata,
  parseCaseMetadata,
  readAnalysis,
  textHash,
  transcriptPlainText,
  type MatterFields,
  type MatterIntelAnalysis,
  type Metadata,
} from "@/domain/matter";
import { useCloudSync } from "@/features/sync";
import { analyseMatter } from "@/services/llm";
import { syncStatusStore, type SyncStatus } from "@/shared/store/pageStores";

export type AnalysisPhase = "idle" | "summary" | "saving" | "done" | "error";

export const NOT_ENOUGH_TEXT = "Not enough transcript text to analyse yet.";
/** Below this many characters a manual analysis is refused. */
export const MANUAL_MIN_CHARS = 80;
/** Below this many characters no analysis starts by itself. */
export const AUTO_MIN_CHARS = 120;

export interface CloudSyncRequest {
  debounceMs: number;
  force: boolean;
}

export interface MatterIntelValue {
  open: boolean;
  setOpen: (open: boolean) => void;
  toggle: () => void;
  fields: MatterFields;
  syncState: SyncStatus;
  transcript: Transcript | null;
  analysisPhase: AnalysisPhase;
  analysisError: string | null;
  runAnalysis: (force?: boolean) => Promise<void>;
  setCourt: (text: string) => Promise<void>;
  setJudge: (text: string) => Promise<void>;
  setMatter: (text: string) => Promise<void>;
  setProsecutor: (text: string) => Promise<void>;
  setDefence: (text: string) => Promise<void>;
  applySuggestedCourt: () => Promise<void>;
  applySuggestedJudge: () => Promise<void>;
  applySuggestedMatter: () => Promise<void>;
  applySuggestedProsecutor: () => Promise<void>;
  applySuggestedDefence: () => Promise<void>;
  refreshFromTranscript: () => void;
}

const MatterIntelContext = createContext<MatterIntelValue | null>(null);

export function useMatterIntel(): MatterIntelValue {
  const value = useContext(MatterIntelContext);
  if (!value) throw new Error("useMatterIntel must be used within MatterIntelProvider");
  return value;
}

type FactKey = "court" | "judge" | "matter" | "prosecutor" | "defence";
const SUGGESTION: Record<FactKey, keyof MatterIntelAnalysis> = {
  court: "courtSuggested",
  judge: "judgeSuggested",
  matter: "matterSuggested",
  prosecutor: "prosecutorSuggested",
  defence: "defenceSuggested",
};

export interface MatterIntelProviderProps {
  transcript: Transcript | null | undefined;
  children?: ReactNode;
  /** Schedules a cloud sync after a save (default: the page's sync orchestrator). */
  requestCloudSync?: (request: CloudSyncRequest) => void;
}

export function MatterIntelProvider({ transcript: transcriptProp, children, requestCloudSync }: MatterIntelProviderProps) {
  const api = useDesktopApi();
  const transcript = transcriptProp ?? null;
  const transcriptRef = useRef(transcript);
  transcriptRef.current = transcript;
  const cloudSync = useCloudSync();
  const syncRef = useRef(requestCloudSync);
  syncRef.current = requestCloudSync ?? cloudSync.requestCloudSync;

  const [meta, setMetaState] = useState<Metadata>(() => parseCaseMetadata(transcript?.caseMetadata));
  const metaRef = useRef(meta);
  const setMeta = useCallback((next: Metadata) => {
    metaRef.current = next;
    setMetaState(next);
  }, []);

  const [open, setOpen] = useState(false);
  const [analysisPhase, setPhase] = useState<AnalysisPhase>("idle");
  const [analysisError, setAnalysisError] = useState<string | null>(null);
  const running = useRef(false);
  const saveQueue = useRef<Promise<unknown>>(Promise.resolve());
  const autoTried = useRef(new Set<string>());
  const syncState = useSyncExternalStore(syncStatusStore.subscribe, syncStatusStore.getSnapshot);

  const caseMetadataText = transcript?.caseMetadata ?? null;
  const refreshFromTranscript = useCallback(() => {
    setMeta(parseCaseMetadata(transcriptRef.current?.caseMetadata));
  }, [setMeta]);
  useEffect(refreshFromTranscript, [caseMetadataText, refreshFromTranscript]);

  // The drawer starts closed for every transcript.
  const transcriptId = transcript?.id ?? null;
  useEffect(() => setOpen(false), [transcriptId]);

  // The case title as stored. The page reads its copy of the transcript once, so after a title
  // is written here the row is read again: the matter field and the analysis's "has a title" test
  // then see what was stored rather than the page's older copy.
  const givenTitle = transcript?.caseTitle ?? null;
  const [storedTitle, setStoredTitleState] = useState<string | null>(givenTitle);
  const storedTitleRef = useRef(storedTitle);
  const setStoredTitle = useCallback((title: string | null) => {
    storedTitleRef.current = title;
    setStoredTitleState(title);
  }, []);
  useEffect(() => setStoredTitle(givenTitle), [transcriptId, givenTitle, setStoredTitle]);

  /** Stores `next` (and, when given, the case title) behind every earlier save. */
  const save = useCallback(
    (next: Metadata, caseTitle?: string | null): Promise<void> => {
      const id = transcriptRef.current?.id;
      if (!id) return Promise.resolve();
      setMeta(next);
      const task = saveQueue.current.then(async () => {
        await api.updateTranscriptCaseMetadata(id, next);
        if (caseTitle !== undefined) {
          await api.updateTranscriptReviewMetadata(id, { caseTitle });
          const fresh = await api.getTranscript(id).catch(() => null);
          if (transcriptRef.current?.id === id) setStoredTitle(fresh ? (fresh.caseTitle ?? null) : caseTitle);
        }
        syncRef.current?.({ debounceMs: 4000, force: true });
      });
      saveQueue.current = task.catch(() => undefined);
      return task;
    },
    [api, setMeta, setStoredTitle],
  );

  const setFact = useCallback(
    (key: FactKey, text: string) => {
      const value = text.trim();
      const next: Metadata = { ...metaRef.current };
      if (value === "") delete next[key];
      else next[key] = value;
      return save(next, key === "matter" ? value || null : undefined);
    },
    [save],
  );

  const applySuggested = useCallback(
    (key: FactKey) => {
      const suggestion = readAnalysis(metaRef.current)?.[SUGGESTION[key]];
      return typeof suggestion === "string" && suggestion !== "" ? setFact(key, suggestion) : Promise.resolve();
    },
    [setFact],
  );

  const runAnalysis = useCallback(
    async (force = false) => {
      const t = transcriptRef.current;
      if (!t?.id || running.current) return;
      const text = transcriptPlainText(t);
      if (text.length < MANUAL_MIN_CHARS) {
        setAnalysisError(NOT_ENOUGH_TEXT);
        return;
      }
      const hash = textHash(text);
      if (!force) {
        const ai = readAnalysis(metaRef.current);
        if (ai && ai.sourceTextHash === hash && typeof ai.summary === "string" && ai.summary.trim() !== "" && (ai.names?.length ?? 0) > 0)
          return;
      }
      const id = t.id;
      running.current = true;
      setAnalysisError(null);
      setPhase("summary");
      try {
        const { record, facts } = await analyseMatter(api, text, id, countWords(text), hash);
        if (transcriptRef.current?.id !== id) {
          // The page moved to another transcript meanwhile; this result is not its.
          setPhase("idle");
          return;
        }
        const hasTitle = (storedTitleRef.current ?? "").trim() !== "";
        const next = mergeAnalysisIntoMetadata(metaRef.current, record, facts, hasTitle);
        setPhase("saving");
        await save(next, !hasTitle && facts.matter ? facts.matter : undefined);
        const fresh = await api.getTranscript(id);
        // Only when nothing was edited since: a re-read must not undo a newer edit.
        if (fresh?.caseMetadata && metaRef.current === next && transcriptRef.current?.id === id)
          setMeta(parseCaseMetadata(fresh.caseMetadata));
        setPhase("done");
      } catch (err) {
        setPhase("error");
        setAnalysisError(errorText(err));
      } finally {
        running.current = false;
      }
    },
    [api, save, setMeta],
  );

  // One automatic run per transcript text while the transcript is open: a run whose summary
  // failed leaves the condition true, and further attempts are the user's ("Re-analyse").
  const { fullText, renderedText, rawJson } = transcript ?? {};
  useEffect(() => {
    const t = transcriptRef.current;
    if (!t?.id) return;
    const text = transcriptPlainText(t);
    if (text.length < AUTO_MIN_CHARS) return;
    const hash = textHash(text);
    const ai = readAnalysis(meta);
    if (ai && ai.sourceTextHash === hash && typeof ai.summary === "string" && ai.summary !== "") return;
    const key = `${t.id}\u0000${hash}`;
    if (autoTried.current.has(key) || running.current) return;
    autoTried.current.add(key);
    void runAnalysis(false);
  }, [transcriptId, fullText, renderedText, rawJson, meta, runAnalysis]);

  const fields = useMemo(
    () => deriveMatterFields(transcript && { ...transcript, caseTitle: storedTitle }, meta),
    [transcript, storedTitle, meta],
  );

  const value = useMemo<MatterIntelValue>(
    () => ({
      open,
      setOpen,
      toggle: () => setOpen((o) => !o),
      fields,
      syncState,
      transcript,
      analysisPhase,
      analysisError,
      runAnalysis,
      setCourt: (t) => setFact("court", t),
      setJudge: (t) => setFact("judge", t),
      setMatter: (t) => setFact("matter", t),
      setProsecutor: (t) => setFact("prosecutor", t),
      setDefence: (t) => setFact("defence", t),
      applySuggestedCourt: () => applySuggested("court"),
      applySuggestedJudge: () => applySuggested("judge"),
      applySuggestedMatter: () => applySuggested("matter"),
      applySuggestedProsecutor: () => applySuggested("prosecutor"),
      applySuggestedDefence: () => applySuggested("defence"),
      refreshFromTranscript,
    }),
    [open, fields, syncState, transcript, analysisPhase, analysisError, runAnalysis, setFact, applySuggested, refreshFromTranscript],
  );

  return <MatterIntelContext.Provider value={value}>{children}</MatterIntelContext.Provider>;
}
