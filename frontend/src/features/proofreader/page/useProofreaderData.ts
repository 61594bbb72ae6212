// Everything the proofreader page loads and saves for one transcript. The page is mounted anew
// for every transcript id, so this state never carries anything of another transcript over; a
// load that answers after the page closed is dropped.
import { errorText } from "@qeb/pipeline/errors";
import type { WordJson } from "@qeb/pipeline";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { DesktopApi } from "@/api/desktopApi";
import type { AudioChunkRow, Transcript, WaveformPeaksDto } from "@/api/records";
import { restoreTokenOrigins } from "../state/editorHelpers";
import {
  type ChannelConfigEntry,
  channelFilesSignature,
  type Checkpoint,
  isUsablePeaks,
  newCheckpointId,
  type PeaksDisplay,
  readAlternatives,
  readChannelConfig,
  readChannelFiles,
  readCheckpoints,
  readReviewerNotes,
  repairWordTimings,
  type SelectionAlternative,
  toPeaksDisplay,
  writeAlternatives,
  writeChannelConfig,
  writeCheckpoints,
  writeReviewerNotes,
} from "../state/reviewData";
import { readStoredWords } from "@/domain/words/storedWords";
import { relabelWordsForConfig } from "../state/wordListOps";
import { wordSaveQueueFor } from "../state/wordSaveQueue";
import { type AudioSources, chunkTimeline, type SampleSource } from "./sources";
import { useRecordingChunks } from "@/features/playback";

export type SaveStatus = "idle" | "saving" | "saved" | "error";

export const PLAY_LEAD_IN_SEC = 0.35;
const REFRESH_MS = 2000;
const NOTES_DELAY_MS = 800;
const CHANNEL_CONFIG_DELAY_MS = 400;
const VOLUME_PROMPT_MIN_DELTA_PERCENT = 40;
export const VOLUME_NOTE_HIDE_MS = 7000;

export const AUDIO_LOAD_ERROR = "Could not load audio for playback. Try Rebuild TRM audio, restore files, or open a .qeb package.";
export const AUDIO_RETRY_ERROR =
  "Could not resolve playable audio. Restore the media at its saved path, re-import with library copy, or use a .qeb package.";
export const WAVEFORM_ERROR = "Waveform unavailable for this file format";

export interface VolumeCommit {
  channelIndex: number;
  fromVolume: number;
  toVolume: number;
  deltaPercent: number;
}

export interface VolumeNotice {
  channelIndex: number;
  channelLabel: string;
  gainPercent: number;
  deltaPercent: number;
}

export interface ProofreaderDataDeps extends AudioSources {
  api: DesktopApi;
  sample?: SampleSource | null;
  session?: Pick<Storage, "getItem" | "setItem"> | null;
}

const isFinal = (status: string | null | undefined) => {
  const s = (status ?? "").toUpperCase();
  return s === "COMPLETED" || s === "ERROR";
};

function sessionGet(session: ProofreaderDataDeps["session"], key: string): string | null {
  try {
    return session?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function sessionSet(session: ProofreaderDataDeps["session"], key: string, value: string): void {
  try {
    session?.setItem(key, value);
  } catch {
    /* a full or refused session store only costs a recomputation */
  }
}

/** One console line on what the record lacks for the proofreader. */
function logArtifactCheck(t: Transcript): void {
  const issues: string[] = [];
  let files: { allMixPath?: string; channelPaths?: string[] } = {};
  if (t.channelFiles && t.channelFiles.trim() !== "") {
    try {
      JSON.parse(t.channelFiles);
    } catch {
      issues.push("channelFiles JSON invalid");
    }
  }
  files = readChannelFiles(t);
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

export function useProofreaderData(id: string, deps: ProofreaderDataDeps) {
  const { api, sample } = deps;
  const depsRef = useRef(deps);
  depsRef.current = deps;
  const isSample = Boolean(sample?.isSample(id));
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const [transcript, setTranscript] = useState<Transcript | null>(null);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [words, setWordsState] = useState<WordJson[]>([]);
  const wordsRef = useRef<WordJson[]>([]);
  const baselineRef = useRef<WordJson[]>([]);
  const appliedRawJson = useRef<string | null | undefined>(undefined);
  const [checkpoints, setCheckpointsState] = useState<Checkpoint[]>([]);
  const checkpointsRef = useRef<Checkpoint[]>([]);
  const [scheduledStartAt, setScheduledStartAtState] = useState<string | null>(null);
  const [alternatives, setAlternativesState] = useState<SelectionAlternative[]>([]);
  const alternativesRef = useRef<SelectionAlternative[]>([]);
  const [reviewerNotes, setReviewerNotesState] = useState("");
  const [audioChunks, setAudioChunks] = useState<AudioChunkRow[]>([]);
  const currentMixChunkIndex = useRef(0);
  const [audioSrc, setAudioSrc] = useState<string | null>(null);
  const [audioError, setAudioError] = useState<string | null>(null);
  const [mixPeaks, setMixPeaks] = useState<PeaksDisplay | null>(null);
  const [waveformError, setWaveformError] = useState<string | null>(null);
  const [waveformRetry, setWaveformRetry] = useState(0);
  const [channelPeaksBusy, setChannelPeaksBusy] = useState(false);
  const channelPeaksTried = useRef(new Set<string>());
  const [saveStatus, setSaveStatus] = useState<SaveStatus>("idle");
  const [lastSavedAt, setLastSavedAt] = useState<Date | null>(null);
  const resumePoint = useRef<number | null>(null);
  const audioElement = useRef<HTMLMediaElement | null>(null);
  const [channelConfig, setChannelConfigState] = useState<ChannelConfigEntry[]>([]);
  const channelConfigRef = useRef<ChannelConfigEntry[]>([]);
  const channelConfigDirty = useRef(false);
  const pendingVolumeCommit = useRef<VolumeCommit | null>(null);
  const [promptAfterVolumeSave, setPromptAfterVolumeSave] = useState(true);
  const [volumePrompt, setVolumePrompt] = useState<VolumeNotice | null>(null);
  const [volumeNote, setVolumeNote] = useState<VolumeNotice | null>(null);
  const notesDirty = useRef(false);

  const queue = useMemo(
    () => wordSaveQueueFor(id, (tid, w) => api.updateTranscriptData(tid, w.fullText, w.rawJson, w.renderedText)),
    [id, api],
  );

  const setWords = useCallback((next: WordJson[]) => {
    wordsRef.current = next;
    setWordsState(next);
  }, []);

  /** The word list follows a replaced record, except while this page's own writes are on the
   *  way: then the local list is newer than anything the store can answer. */
  const followRecord = useCallback(
    (record: Transcript) => {
      if (record.rawJson === appliedRawJson.current) return;
      if (queue.busy || (queue.lastStoredRawJson !== null && record.rawJson === queue.lastStoredRawJson)) {
        appliedRawJson.current = record.rawJson;
        return;
      }
      appliedRawJson.current = record.rawJson;
      const list = repairWordTimings(readStoredWords(record.rawJson));
      baselineRef.current = list;
      setWords(list);
    },
    [queue, setWords],
  );

  const replaceTranscript = useCallback(
    (record: Transcript) => {
      setTranscript(record);
      followRecord(record);
    },
    [followRecord],
  );

  // The record: first load applies the review fields as well.
  useEffect(() => {
    setLoading(true);
    setLoadError(null);
    const apply = (record: Transcript) => {
      replaceTranscript(record);
      setReviewerNotesState(readReviewerNotes(record));
      const cps = readCheckpoints(record.checkpointsJson);
      checkpointsRef.current = cps;
      setCheckpointsState(cps);
      const alts = readAlternatives(record.selectionHistoryJson);
      alternativesRef.current = alts;
      setAlternativesState(alts);
      setScheduledStartAtState(record.scheduledStartAt ?? null);
      const config = readChannelConfig(record.channelConfig) ?? [];
      channelConfigRef.current = config;
      setChannelConfigState(config);
    };
    void (async () => {
      if (sample && sample.isSample(id)) {
        apply(sample.transcript());
      } else {
        try {
          const record = await api.getTranscript(id);
          if (!alive.current) return;
          if (record) apply(record);
          else setLoadError("Transcript not found");
        } catch (error) {
          if (!alive.current) return;
          console.error("Failed to load transcript", error);
          setLoadError("Failed to load transcript");
        }
      }
      if (alive.current) setLoading(false);
    })();
    // One load per mounted page (the page is keyed by the id).
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Refresh while the transcript is still being processed.
  const status = transcript?.status ?? null;
  useEffect(() => {
    if (!transcript || isSample || isFinal(status)) return;
    const timer = setInterval(() => {
      api.getTranscript(id).then(
        (record) => {
          if (alive.current && record) replaceTranscript(record);
        },
        () => {},
      );
    }, REFRESH_MS);
    return () => clearInterval(timer);
  }, [api, id, isSample, status, transcript === null, replaceTranscript]); // eslint-disable-line react-hooks/exhaustive-deps

  // Artifact check log.
  const t = transcript;
  useEffect(() => {
    if (t) logArtifactCheck(t);
  }, [t?.id, t?.fileUrl, t?.channelFiles, t?.rawJson, t?.fullText, t?.renderedText, t?.status, t?.wordCountInitial, t?.wordCountFinal]); // eslint-disable-line react-hooks/exhaustive-deps

  // Audio chunks.
  useEffect(() => {
    if (isSample) return;
    api.getAudioChunks(id).then(
      (rows) => {
        if (alive.current) setAudioChunks(Array.isArray(rows) ? rows : []);
      },
      () => {
        if (alive.current) setAudioChunks([]);
      },
    );
  }, [api, id, isSample]);

  const { mixChunks, chunkTotalDurationSec } = useMemo(() => chunkTimeline(audioChunks), [audioChunks]);
  // A long recording without stored chunks plays from chunks cut on demand (the peaks above
  // still come from the stored chunks or the file).
  const onDemand = useRecordingChunks(isSample || audioChunks.length > 0 ? null : transcript, api);
  const played = useMemo(() => (onDemand.rows ? { audioChunks: onDemand.rows, ...chunkTimeline(onDemand.rows) } : null), [onDemand.rows]);
  const mixChunkSignature = useMemo(() => mixChunks.map((c) => c.filePath).join("|"), [mixChunks]);
  const channelFiles = useMemo(
    () => (transcript ? readChannelFiles(transcript) : {}),
    [transcript?.channelFiles, transcript?.fileUrl], // eslint-disable-line react-hooks/exhaustive-deps
  );
  const filesSignature = channelFilesSignature(channelFiles);

  // Playable audio.
  const firstMixPath = mixChunks[0]?.filePath;
  useEffect(() => {
    if (!transcript) return;
    setAudioError(null);
    if (sample && isSample) {
      void Promise.resolve(sample.audioUrl()).then(
        (url) => alive.current && setAudioSrc(url),
        () => alive.current && setAudioError(AUDIO_LOAD_ERROR),
      );
      return;
    }
    let cancelled = false;
    void (async () => {
      const d = depsRef.current;
      let url = await d.playableAudioUrl(transcript, firstMixPath).catch(() => null);
      if (!url) {
        try {
          const repair = await api.ensureTrmPlaybackAssets(id);
          if (repair?.repaired) {
            const again = await api.getTranscript(id);
            if (again && alive.current && !cancelled) {
              replaceTranscript(again);
              url = await d.playableAudioUrl(again, firstMixPath).catch(() => null);
            }
          }
        } catch (error) {
          console.warn("[qeb:fe] ensureTrmPlaybackAssets", error);
        }
      }
      if (!alive.current || cancelled) return;
      setAudioSrc(url);
      if (!url) setAudioError(AUDIO_LOAD_ERROR);
    })();
    return () => {
      cancelled = true;
    };
    // The address depends on the record's paths, not on its words.
  }, [transcript?.id, transcript?.fileUrl, transcript?.channelFiles, transcript?.sourceFilePath, firstMixPath]); // eslint-disable-line react-hooks/exhaustive-deps

  const retryAudio = useCallback(async () => {
    setAudioError(null);
    if (sample && isSample) {
      setAudioSrc(await sample.audioUrl());
      return;
    }
    let record = transcript;
    try {
      const repair = await api.ensureTrmPlaybackAssets(id);
      if (repair?.repaired) {
        const again = await api.getTranscript(id);
        if (again && alive.current) {
          replaceTranscript(again);
          record = again;
        }
      }
    } catch (error) {
      console.warn("[qeb:fe] ensureTrmPlaybackAssets", error);
    }
    try {
      record = (await api.getTranscript(id)) ?? record;
    } catch {
      /* keep the record we have */
    }
    const url = record ? await depsRef.current.playableAudioUrl(record, firstMixPath).catch(() => null) : null;
    if (!alive.current) return;
    setAudioSrc(url);
    if (!url) setAudioError(AUDIO_RETRY_ERROR);
  }, [api, id, isSample, sample, transcript, firstMixPath, replaceTranscript]);

  // Mix peaks.
  useEffect(() => {
    if (!transcript) return;
    setWaveformError(null);
    if (sample && isSample) {
      setMixPeaks(toPeaksDisplay(sample.mixPeaks()));
      return;
    }
    let cancelled = false;
    const session = depsRef.current.session;
    const key = `qeb_proof_mix_wave_paths_${id}`;
    void (async () => {
      try {
        const stored = await api.getWaveformPeaks(id);
        if (cancelled || !alive.current) return;
        if (mixChunks.length > 0) {
          const matches = sessionGet(session, key) === mixChunkSignature && isUsablePeaks(stored);
          const stale =
            !matches || (chunkTotalDurationSec > 0 && Math.abs(chunkTotalDurationSec - (stored?.duration ?? 0)) > 1.5);
          if (isUsablePeaks(stored) && !stale) {
            setMixPeaks(toPeaksDisplay(stored));
            return;
          }
          const label = `[qeb:waveform][fe] computeStitchedWaveformPeaksForMixChunks:${id}`;
          console.time(label);
          const paths = mixChunks.map((c) => c.filePath).filter((p) => p);
          const peaks = await api.computeStitchedWaveformPeaksForMixChunks(paths, 0, 500).finally(() => console.timeEnd(label));
          if (cancelled || !alive.current) return;
          if (peaks && Array.isArray(peaks.min) && peaks.min.length > 0) {
            setMixPeaks(toPeaksDisplay(peaks));
            try {
              await api.saveWaveformPeaks(id, peaks);
              sessionSet(session, key, mixChunkSignature);
            } catch (error) {
              console.warn("[qeb:fe] Failed to persist stitched chunk waveform peaks", error);
            }
          }
          return;
        }
        if (isUsablePeaks(stored) && (chunkTotalDurationSec === 0 || Math.abs(stored.duration - chunkTotalDurationSec) <= 1.5)) {
          setMixPeaks(toPeaksDisplay(stored));
          return;
        }
        const path = depsRef.current.peakSourcePath(transcript);
        if (!path) {
          setMixPeaks(null);
          return;
        }
        const label = `[qeb:waveform][fe] computeAndSaveWaveformPeaks:${id}`;
        console.time(label);
        try {
          const peaks: WaveformPeaksDto = await api.computeAndSaveWaveformPeaks(id, path, 4000).finally(() => console.timeEnd(label));
          if (cancelled || !alive.current) return;
          setMixPeaks(isUsablePeaks(peaks) ? toPeaksDisplay(peaks) : null);
        } catch (error) {
          if (cancelled || !alive.current) return;
          const text = errorText(error);
          setWaveformError(text.includes("AVI") || text.includes("not supported") ? text : WAVEFORM_ERROR);
          setMixPeaks(null);
        }
      } catch {
        if (cancelled || !alive.current) return;
        setWaveformError(WAVEFORM_ERROR);
        setMixPeaks(null);
      }
    })();
    return () => {
      cancelled = true;
    };
  }, [
    id,
    transcript?.channelFiles, // eslint-disable-line react-hooks/exhaustive-deps
    transcript?.fileUrl, // eslint-disable-line react-hooks/exhaustive-deps
    transcript?.sourceFilePath, // eslint-disable-line react-hooks/exhaustive-deps
    transcript === null, // eslint-disable-line react-hooks/exhaustive-deps
    channelFiles.allMixPath,
    mixChunkSignature,
    audioChunks.length,
    waveformRetry,
    chunkTotalDurationSec,
  ]);

  // Channel peaks: computed at most once per channel-file set and visit, so a file that never
  // decodes cannot keep the back end decoding in a loop.
  const channelPaths = channelFiles.channelPaths ?? [];
  useEffect(() => {
    if (!transcript || isSample || channelPaths.length === 0 || channelPeaksBusy) return;
    const key = `qeb_proof_ch_peaks_paths_${id}`;
    let complete = false;
    try {
      const parsed = transcript.channelPeaksJson ? JSON.parse(transcript.channelPeaksJson) : null;
      complete = parsed !== null && typeof parsed === "object" && Object.keys(parsed).length >= channelPaths.length;
    } catch {
      complete = false;
    }
    const matches = Boolean(transcript.channelPeaksJson) && sessionGet(depsRef.current.session, key) === filesSignature;
    if (complete && matches) return;
    if (channelPeaksTried.current.has(filesSignature)) return;
    channelPeaksTried.current.add(filesSignature);
    setChannelPeaksBusy(true);
    void (async () => {
      try {
        await api.computeAndSaveAllChannelPeaks(id, channelPaths, 1500);
        if (!alive.current) return;
        const record = await api.getTranscript(id);
        if (!alive.current) return;
        if (record) replaceTranscript(record);
        sessionSet(depsRef.current.session, key, filesSignature);
      } catch (error) {
        console.warn("Channel peaks compute failed:", error);
      } finally {
        if (alive.current) setChannelPeaksBusy(false);
      }
    })();
  }, [transcript?.id, transcript?.channelPeaksJson, filesSignature, channelPeaksBusy]); // eslint-disable-line react-hooks/exhaustive-deps

  // ---- Saving ----

  const saveWords = useCallback(
    async (next: WordJson[]): Promise<void> => {
      setSaveStatus("saving");
      const el = audioElement.current;
      if (el) {
        const offset = mixChunks.length > 0 ? (mixChunks[currentMixChunkIndex.current]?.globalStartSec ?? 0) : 0;
        resumePoint.current = el.currentTime + offset;
        el.pause();
      }
      // Origins are matched before the repair: words the editor did not touch still carry the
      // stored times, so they keep their origin.
      const merged = repairWordTimings(restoreTokenOrigins(baselineRef.current, next));
      setWords(merged);
      if (merged.length === 0 && wordsUnreadableRef.current) {
        // The stored list could not be read: an empty list must not overwrite it.
        console.error("Failed to save words", "the stored word list is unreadable; not replaced by an empty list");
        setSaveStatus("error");
        return;
      }
      const ok = await queue.save(merged);
      if (!alive.current) return;
      if (ok) {
        baselineRef.current = merged;
        setLastSavedAt(new Date());
      }
      setSaveStatus(queue.busy ? "saving" : ok ? "saved" : "error");
    },
    [queue, mixChunks, setWords],
  );

  /** A write of the list as it is: no repair, no pause, no save status. */
  const writeWordsDirect = useCallback(
    async (next: WordJson[], failureLog: string) => {
      setWords(next);
      if (!(await queue.save(next))) console.error(failureLog);
    },
    [queue, setWords],
  );

  const wordsUnreadableRef = useRef(false);
  useEffect(() => {
    const raw = transcript?.rawJson;
    wordsUnreadableRef.current = typeof raw === "string" && raw.trim() !== "" && raw.trim() !== "[]" && readStoredWords(raw).length === 0;
    // Checked only when the record's text changes.
  }, [transcript?.rawJson]); // eslint-disable-line react-hooks/exhaustive-deps

  const takeResumePoint = useCallback((): number | undefined => {
    if (resumePoint.current === null) return undefined;
    const at = Math.max(0, resumePoint.current - PLAY_LEAD_IN_SEC);
    resumePoint.current = null;
    return at;
  }, []);

  const writeReview = useCallback(
    (fields: Parameters<DesktopApi["updateTranscriptReviewMetadata"]>[1], failureLog: string | null) => {
      api.updateTranscriptReviewMetadata(id, fields).catch((error) => {
        if (failureLog) console.error(failureLog, error);
      });
    },
    [api, id],
  );

  const setCheckpoints = useCallback(
    (next: Checkpoint[] | ((prev: Checkpoint[]) => Checkpoint[])) => {
      const list = typeof next === "function" ? next(checkpointsRef.current) : next;
      checkpointsRef.current = list;
      setCheckpointsState(list);
      writeReview({ checkpointsJson: writeCheckpoints(list) }, "Failed to persist checkpoints");
    },
    [writeReview],
  );

  const addCheckpoint = useCallback(
    (time: number, note?: string) => {
      const cp: Checkpoint = note === undefined ? { id: newCheckpointId(), time } : { id: newCheckpointId(), time, note };
      setCheckpoints((prev) => [...prev, cp].sort((a, b) => a.time - b.time));
    },
    [setCheckpoints],
  );

  const setScheduledStartAt = useCallback(
    (value: string | null) => {
      setScheduledStartAtState(value);
      writeReview({ scheduledStartAt: value }, "Failed to persist scheduledStartAt");
    },
    [writeReview],
  );

  const setAlternatives = useCallback(
    (next: SelectionAlternative[]) => {
      alternativesRef.current = next;
      setAlternativesState(next);
      writeReview({ selectionHistoryJson: writeAlternatives(next) }, null);
    },
    [writeReview],
  );

  const setReviewerNotes = useCallback((text: string) => {
    notesDirty.current = true;
    setReviewerNotesState(text);
  }, []);

  // The reviewer's notes: one write 800 ms after the last keystroke.
  useEffect(() => {
    if (!notesDirty.current) return;
    const timer = setTimeout(() => writeReview({ notesJson: writeReviewerNotes(reviewerNotes) }, null), NOTES_DELAY_MS);
    return () => clearTimeout(timer);
  }, [reviewerNotes, writeReview]);

  /** A new channel configuration: saved 400 ms later; words follow renamed channel labels. */
  const changeChannelConfig = useCallback(
    (next: ChannelConfigEntry[], options: { relabelWords?: boolean } = {}) => {
      const previous = channelConfigRef.current;
      channelConfigRef.current = next;
      channelConfigDirty.current = true;
      setChannelConfigState(next);
      if (options.relabelWords !== false) {
        const relabelled = relabelWordsForConfig(wordsRef.current, previous, next);
        if (relabelled) void writeWordsDirect(relabelled, "Failed to persist speaker rename");
      }
    },
    [writeWordsDirect],
  );

  useEffect(() => {
    if (!channelConfigDirty.current || channelConfig.length === 0) return;
    const timer = setTimeout(async () => {
      try {
        await api.updateTranscriptChannelConfig(id, writeChannelConfig(channelConfig));
      } catch (error) {
        console.error("Failed to persist channel config", error);
        return;
      }
      const commit = pendingVolumeCommit.current;
      pendingVolumeCommit.current = null;
      if (!commit || !alive.current || !promptAfterVolumeSave) return;
      const entry = channelConfig.find((e) => e.index === commit.channelIndex);
      const notice: VolumeNotice = {
        channelIndex: commit.channelIndex,
        channelLabel: entry?.label || `Channel ${commit.channelIndex + 1}`,
        gainPercent: Math.min(300, Math.max(1, Math.round(commit.toVolume * 100))),
        deltaPercent: commit.deltaPercent,
      };
      if (commit.deltaPercent >= VOLUME_PROMPT_MIN_DELTA_PERCENT) {
        setVolumePrompt(notice);
        setVolumeNote(null);
      } else {
        setVolumeNote(notice);
        setVolumePrompt(null);
      }
    }, CHANNEL_CONFIG_DELAY_MS);
    return () => clearTimeout(timer);
  }, [api, id, channelConfig, promptAfterVolumeSave]);

  // A shown volume note hides itself after 7 s unless another note replaced it.
  useEffect(() => {
    if (!volumeNote) return;
    const shown = volumeNote;
    const timer = setTimeout(() => setVolumeNote((cur) => (cur === shown ? null : cur)), VOLUME_NOTE_HIDE_MS);
    return () => clearTimeout(timer);
  }, [volumeNote]);

  const commitVolume = useCallback((commit: VolumeCommit) => {
    pendingVolumeCommit.current = commit;
    setVolumePrompt(null);
    setVolumeNote(null);
  }, []);

  const setAudioElement = useCallback((el: HTMLMediaElement | null) => {
    audioElement.current = el;
  }, []);

  return {
    id,
    isSample,
    transcript,
    loading,
    loadError,
    words,
    wordsRef,
    setWords,
    baselineRef,
    checkpoints,
    setCheckpoints,
    addCheckpoint,
    scheduledStartAt,
    setScheduledStartAt,
    alternatives,
    alternativesRef,
    setAlternatives,
    reviewerNotes,
    setReviewerNotes,
    audioChunks: played?.audioChunks ?? audioChunks,
    mixChunks: played?.mixChunks ?? mixChunks,
    chunkTotalDurationSec: played?.chunkTotalDurationSec ?? chunkTotalDurationSec,
    currentMixChunkIndex,
    audioSrc,
    setAudioSrc,
    audioError,
    retryAudio,
    mixPeaks,
    waveformError,
    retryWaveform: () => setWaveformRetry((n) => n + 1),
    channelFiles,
    channelPeaksBusy,
    saveStatus,
    lastSavedAt,
    saveWords,
    writeWordsDirect,
    takeResumePoint,
    setAudioElement,
    audioElement,
    channelConfig,
    channelConfigRef,
    changeChannelConfig,
    commitVolume,
    promptAfterVolumeSave,
    setPromptAfterVolumeSave,
    volumePrompt,
    setVolumePrompt,
    volumeNote,
    setVolumeNote,
    queue,
  };
}

export type ProofreaderData = ReturnType<typeof useProofreaderData>;

/** The save status line of the control bar. */
export function saveStatusLine(status: SaveStatus, lastSavedAt: Date | null): string {
  if (status === "saving") return "Saving…";
  if (status === "error") return "Save failed";
  if (status === "saved" && lastSavedAt)
    return `Saved ${lastSavedAt.toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit", second: "2-digit" })}`;
  return "";
}
