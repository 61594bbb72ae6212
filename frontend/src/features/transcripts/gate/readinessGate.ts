// Before a transcript opens in the proofreader: its text, its mix waveform peaks and, for TRM
// recordings, the per-channel split with its peaks must be in place. The gate asks the back end
// for what is missing, polls until everything is there and then opens the proofreader; the
// user may open anyway, retry the peak requests or cancel.
import type { DesktopApi } from "@/api/desktopApi";
import type { Transcript } from "@/api/records";
import { isTrmTranscript } from "@/domain/audioFiles/fileInfo";
import { parseChannelFiles } from "@/domain/pipelineProgress/pipelineProgress";
import { plainError, type PlainError } from "@/domain/storedError/storedError";

export const GATE_POLL_MS = 2500;
export const SLOW_NOTE_AFTER_MS = 60_000;
export const ACTIVITY_LOG_LINES = 15;
export const CHANNEL_PEAK_BINS = 1500;

/** Peak errors that no new request will mend: asked once, then left until "Retry peaks". */
const PERMANENT_PEAK_ERRORS = [
  /AVI video files are not supported/i,
  /not supported for waveform/i,
  /No readable audio file on disk for waveform peaks/i,
];

export type GateTranscript = Partial<Transcript> & { id: string; filename: string; status: string };

export type GateApi = Pick<
  DesktopApi,
  "getTranscript" | "getWaveformPeaks" | "enqueueWaveformPeaksForTranscript" | "computeAndSaveAllChannelPeaks"
>;

export interface TranscriptReadiness {
  transcript: GateTranscript;
  hasText: boolean;
  hasWaveformPeaks: boolean;
  isTRM: boolean;
  hasChannelData: boolean;
  ready: boolean;
  allowOpenDespiteError: boolean;
}

const filled = (v: unknown) => typeof v === "string" && v !== "";

function parsed(text: unknown): unknown {
  if (typeof text !== "string") return text ?? null;
  return JSON.parse(text);
}

/** A TRM transcript's channels are ready when it has channel paths and stored peaks for at
 *  least as many channels; anything unreadable counts as not ready. */
function channelDataReady(t: GateTranscript): boolean {
  try {
    const files = parsed(t.channelFiles) as { channelPaths?: unknown } | null;
    const paths = files && typeof files === "object" && Array.isArray(files.channelPaths) ? files.channelPaths : [];
    if (paths.length === 0) return false;
    const peaks = parsed(t.channelPeaksJson);
    if (!peaks || typeof peaks !== "object" || Array.isArray(peaks)) return false;
    return Object.keys(peaks).length >= paths.length;
  } catch {
    return false;
  }
}

export async function checkTranscriptReadiness(api: GateApi, transcript: GateTranscript): Promise<TranscriptReadiness> {
  const hasText = filled(transcript.rawJson) || filled(transcript.fullText) || filled(transcript.renderedText);
  let hasWaveformPeaks = false;
  try {
    const peaks = await api.getWaveformPeaks(transcript.id);
    hasWaveformPeaks = !!peaks && Array.isArray(peaks.min) && peaks.min.length > 0;
  } catch {
    hasWaveformPeaks = false;
  }
  const isTRM = isTrmTranscript(transcript);
  const hasChannelData = !isTRM || channelDataReady(transcript);
  const isError = String(transcript.status ?? "").toUpperCase() === "ERROR";
  return {
    transcript,
    hasText,
    hasWaveformPeaks,
    isTRM,
    hasChannelData,
    ready: hasText && hasWaveformPeaks && (!isTRM || hasChannelData) && !isError,
    allowOpenDespiteError: isError && hasText,
  };
}

/** The dialog's "Overall readiness": text, mix peaks and, for TRM, the channel data. */
export function readinessPercent(r: Pick<TranscriptReadiness, "hasText" | "hasWaveformPeaks" | "isTRM" | "hasChannelData">): number {
  const items = r.isTRM ? 3 : 2;
  const done = Number(r.hasText) + Number(r.hasWaveformPeaks) + Number(r.isTRM && r.hasChannelData);
  return Math.min(100, Math.round((done / items) * 100));
}

export function readinessFingerprint(r: TranscriptReadiness): string {
  const len = (v: unknown) => (typeof v === "string" ? v.length : 0);
  return [
    r.hasText,
    r.hasWaveformPeaks,
    r.hasChannelData,
    r.isTRM,
    r.transcript.status,
    len(r.transcript.channelFiles),
    len(r.transcript.stepResults),
  ].join("|");
}

/** A transcript whose processing failed: no wait can make it ready, so the gate says why at once. */
export interface GateFailure {
  error: PlainError;
  /** There is something to look at despite the failure (text, or audio that is not the cause). */
  canOpen: boolean;
}

export interface GateView {
  open: boolean;
  preparingId: string | null;
  readiness: TranscriptReadiness | null;
  activityLog: readonly string[];
  slowNote: string | null;
  failure: GateFailure | null;
}

export const CLOSED_GATE: GateView = { open: false, preparingId: null, readiness: null, activityLog: [], slowNote: null, failure: null };

const isErrorStatus = (t: GateTranscript) => String(t.status ?? "").toUpperCase() === "ERROR";

/** A listen-only import never gets text: it belongs in the audio player, not in a wait for text. */
export const isListenOnly = (r: TranscriptReadiness) => String(r.transcript.status ?? "").toUpperCase() === "AUDIO_ONLY" && !r.hasText;

export function gateFailure(r: TranscriptReadiness): GateFailure {
  const error = plainError(r.transcript.errorMessage);
  const audioAtFault = error.cause === "audio";
  return { error, canOpen: r.hasText || (!audioAtFault && (r.hasWaveformPeaks || parseChannelFiles(r.transcript) !== null)) };
}

export interface GateDeps {
  api: GateApi;
  navigate: (path: string) => void;
  /** The row of the loaded list, for a transcript the store no longer answers for. */
  loadedRow: (id: string) => GateTranscript | undefined;
  setErrorText: (text: string) => void;
  onChange: (view: GateView) => void;
  now?: () => number;
  clock?: () => string;
}

const defaultClock = () =>
  new Date().toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit", second: "2-digit" });

/** The gate's state machine, kept apart from React so that its timing can be driven in tests. */
export class ReadinessGate {
  private generation = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private mixPeaksRequestedFor: string | null = null;
  private channelPeaksRequestedFor: string | null = null;
  private gateStartedAt = 0;
  private slowNoteShown = false;
  private fingerprint: string | null = null;
  private view: GateView = CLOSED_GATE;

  constructor(private readonly deps: GateDeps) {}

  get state(): GateView {
    return this.view;
  }

  private now() {
    return (this.deps.now ?? Date.now)();
  }

  private set(patch: Partial<GateView>) {
    this.view = { ...this.view, ...patch };
    this.deps.onChange(this.view);
  }

  private log(line: string) {
    const stamped = `[${(this.deps.clock ?? defaultClock)()}] ${line}`;
    this.set({ activityLog: [...this.view.activityLog, stamped].slice(-ACTIVITY_LOG_LINES) });
  }

  /** Stops polling (a poll under way neither navigates nor schedules another) and forgets the
   *  requests made. */
  private reset() {
    this.generation++;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.mixPeaksRequestedFor = null;
    this.channelPeaksRequestedFor = null;
    this.gateStartedAt = 0;
    this.slowNoteShown = false;
    this.fingerprint = null;
    this.view = { ...this.view, activityLog: [], slowNote: null, failure: null };
  }

  dispose() {
    this.reset();
  }

  async open(id: string): Promise<void> {
    this.reset();
    const generation = this.generation;
    this.set({ preparingId: id });
    try {
      const transcript = ((await this.deps.api.getTranscript(id)) as GateTranscript | null) ?? this.deps.loadedRow(id);
      if (generation !== this.generation) return;
      if (!transcript) {
        this.deps.setErrorText("Transcript not found");
        this.set({ preparingId: null });
        return;
      }
      const readiness = await checkTranscriptReadiness(this.deps.api, transcript);
      if (generation !== this.generation) return;
      if (readiness.ready || readiness.allowOpenDespiteError) {
        this.set({ preparingId: null, open: false, readiness });
        this.deps.navigate(`/transcripts/${id}`);
        return;
      }
      if (isListenOnly(readiness)) {
        this.set({ preparingId: null, open: false, readiness });
        this.deps.navigate(`/audio-player/${id}`);
        return;
      }
      if (isErrorStatus(transcript)) {
        this.showFailure(readiness);
        return;
      }
      this.gateStartedAt = this.now();
      this.slowNoteShown = false;
      this.fingerprint = readinessFingerprint(readiness);
      this.set({ open: true, readiness, slowNote: null, activityLog: [] });
      this.log(
        readiness.isTRM
          ? `“${transcript.filename}”: waiting for text, waveform, and TRM per-channel data…`
          : `“${transcript.filename}”: waiting for text and waveform…`,
      );
      void this.requestMissingPeaks(id, transcript, readiness, { force: false });
      this.schedule(generation, id);
    } catch (error) {
      console.error("Failed to open transcript for proofreading:", error);
      this.deps.setErrorText("Failed to open transcript for proofreading");
      this.reset();
      this.set({ preparingId: null, open: false });
    }
  }

  private schedule(generation: number, id: string) {
    if (generation !== this.generation) return;
    this.timer = setTimeout(() => void this.poll(generation, id), GATE_POLL_MS);
  }

  private async poll(generation: number, id: string): Promise<void> {
    this.timer = null;
    try {
      const transcript = (await this.deps.api.getTranscript(id)) as GateTranscript | null;
      if (generation !== this.generation) return;
      if (!transcript) return; // the transcript went away: no further poll, the dialog stays
      const readiness = await checkTranscriptReadiness(this.deps.api, transcript);
      if (generation !== this.generation) return;
      if (readiness.ready) {
        this.reset();
        this.set({ readiness, preparingId: null, open: false });
        this.deps.navigate(`/transcripts/${id}`);
        return;
      }
      if (isErrorStatus(transcript)) {
        // Processing failed while the gate waited: nothing more will arrive.
        this.reset();
        this.showFailure(readiness);
        return;
      }
      if (!this.slowNoteShown && this.now() - this.gateStartedAt > SLOW_NOTE_AFTER_MS) {
        const note = [
          readiness.hasText && !readiness.hasWaveformPeaks ? "Waveform peaks may be unavailable for this file format." : "",
          readiness.isTRM && !readiness.hasChannelData ? "Per-channel TRM peaks may be unavailable for this file format." : "",
        ]
          .filter((s) => s !== "")
          .join(" ");
        if (note !== "") {
          this.slowNoteShown = true;
          this.set({ slowNote: note });
        }
      }
      await this.requestMissingPeaks(id, transcript, readiness, { force: false });
      if (generation !== this.generation) return;
      const fingerprint = readinessFingerprint(readiness);
      if (fingerprint !== this.fingerprint) {
        this.fingerprint = fingerprint;
        this.log(
          [
            readiness.hasText ? "transcript text ready" : "waiting for transcript text",
            readiness.hasWaveformPeaks ? "waveform peaks ready" : "waveform peaks pending",
            ...(readiness.isTRM
              ? [readiness.hasChannelData ? "TRM channel data ready" : "TRM channel peaks / split paths pending"]
              : []),
            `job status: ${transcript.status}`,
          ].join(" · "),
        );
      }
      this.set({ readiness });
    } catch {
      if (generation !== this.generation) return;
    }
    this.schedule(generation, id);
  }

  async requestMissingPeaks(
    id: string,
    transcript: GateTranscript,
    readiness: TranscriptReadiness,
    { force }: { force: boolean },
  ): Promise<void> {
    if (force) {
      this.mixPeaksRequestedFor = null;
      this.channelPeaksRequestedFor = null;
    }
    const api = this.deps.api;
    if (readiness.hasText && !readiness.hasWaveformPeaks && this.mixPeaksRequestedFor !== id) {
      const source = parseChannelFiles(transcript);
      if (source) {
        this.mixPeaksRequestedFor = id;
        this.log("Requesting waveform peak computation…");
        try {
          const reply = (await api.enqueueWaveformPeaksForTranscript(id, source)) as {
            alreadyHasPeaks?: boolean;
            scheduled?: boolean;
            bins?: number;
            error?: string;
          } | null;
          if (reply?.alreadyHasPeaks) {
            this.log(`Waveform peaks already cached (${reply.bins ?? "?"} bins).`);
          } else if (!reply?.scheduled) {
            const error = typeof reply?.error === "string" && reply.error !== "" ? reply.error : "unknown";
            if (!PERMANENT_PEAK_ERRORS.some((re) => re.test(error))) this.mixPeaksRequestedFor = null;
            this.log(`Mix waveform peaks: ${error.slice(0, 200)} — open proofreader anyway or fix channel audio paths.`);
          }
        } catch (error) {
          console.warn("[TranscriptsList] enqueueWaveformPeaksForTranscript failed", error);
          this.mixPeaksRequestedFor = null;
        }
      }
    }
    if (readiness.hasText && readiness.isTRM && !readiness.hasChannelData && this.channelPeaksRequestedFor !== id) {
      try {
        const files = parsed(transcript.channelFiles) as { channelPaths?: unknown } | null;
        const paths =
          files && typeof files === "object" && Array.isArray(files.channelPaths)
            ? files.channelPaths.filter((p): p is string => typeof p === "string")
            : [];
        if (paths.length > 0) {
          this.channelPeaksRequestedFor = id;
          this.log(`Computing per-channel TRM waveform peaks (${paths.length} paths)…`);
          const label = `[qeb:waveform][fe] computeAndSaveAllChannelPeaks:${id}`;
          console.time(label);
          // Left running in the back end; the polls see its result.
          api.computeAndSaveAllChannelPeaks(id, paths, CHANNEL_PEAK_BINS).then(
            () => console.timeEnd(label),
            (error) => {
              console.timeEnd(label);
              console.warn("[TranscriptsList] computeAndSaveAllChannelPeaks failed", error);
              if (this.channelPeaksRequestedFor === id) this.channelPeaksRequestedFor = null;
            },
          );
        }
      } catch (error) {
        console.warn("[TranscriptsList] computeAndSaveAllChannelPeaks scheduling failed", error);
        this.channelPeaksRequestedFor = null;
      }
    }
  }

  /** The stored error instead of a wait; polling stays off and the row is not "Preparing…". */
  private showFailure(readiness: TranscriptReadiness) {
    this.set({ open: true, preparingId: null, readiness, failure: gateFailure(readiness), slowNote: null, activityLog: [] });
  }

  retryPeaks() {
    this.mixPeaksRequestedFor = null;
    this.channelPeaksRequestedFor = null;
    this.slowNoteShown = false;
    this.gateStartedAt = this.now();
    this.set({ slowNote: null });
  }

  cancel() {
    this.reset();
    this.set({ open: false, preparingId: null });
  }

  openAnyway() {
    const readiness = this.view.readiness;
    if (!readiness) return;
    const id = readiness.transcript.id;
    this.reset();
    this.set({ open: false, preparingId: null });
    this.deps.navigate(`/transcripts/${id}`);
    void (async () => {
      try {
        const transcript = ((await this.deps.api.getTranscript(id)) as GateTranscript | null) ?? readiness.transcript;
        const now = await checkTranscriptReadiness(this.deps.api, transcript);
        await this.requestMissingPeaks(id, transcript, now, { force: true });
      } catch (error) {
        console.warn("[TranscriptsList] open anyway: background peak jobs failed", error);
      }
    })();
  }
}
