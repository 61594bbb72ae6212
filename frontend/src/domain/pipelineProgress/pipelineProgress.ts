// What the transcripts list shows of a run in progress, read from the stored texts the recipe
// runner keeps current (status = the running step, step results, chunk progress, channel files),
// and the stored-audio helpers shared by the list and the players (which file to take mix peaks
// from, whether stored peaks are usable). Pure: a transcript record in, values out.

export type PhaseKey = "audio_cleaning" | "text_convention" | "polish";

export interface PhaseInfo {
  phase: PhaseKey;
  phaseLetter: "A" | "B" | "C";
  phaseTitle: string;
}

export interface PipelineProgress extends PhaseInfo {
  percent: number;
  headline: string;
  encodeLine?: string;
  chunkLine?: string;
  trmLine?: string;
}

/** The stored fields read here (all optional; a full `Transcript` fits). */
export interface ProgressTranscript {
  status?: string | null;
  stepResults?: string | null;
  chunkProgress?: string | null;
  channelFiles?: string | Record<string, unknown> | null;
  fileUrl?: string | null;
  filename?: string | null;
  sourceFilePath?: string | null;
  duration?: number | null;
  totalAiCostUsd?: number | null;
  total_ai_cost_usd?: number | null;
}

export const STANDARD_PIPELINE_STEPS = [
  "multi-trm-channel-chunker",
  "chunk-manifest-to-channel-split-adapter",
  "channel-volume-analysis",
  "channel-split-to-audio-location-adapter",
  "audio-activity-scanner",
  "activity-to-audio-location-adapter",
  "whisperx-transcription-chunked",
  "speaker-summary",
  "channel-based-speaker-assignment",
  "save-transcript",
] as const;

export const FULL_CONTEXT_PIPELINE_STEPS = [
  "multi-trm-channel-chunker",
  "chunk-manifest-to-channel-split-adapter",
  "channel-split-to-audio-location-full",
  "audio-activity-scanner",
  "activity-to-audio-location-full",
  "whisperx-transcription-chunked",
  "speaker-summary",
  "save-transcript",
] as const;

export const BASIC_PIPELINE_STEPS = [
  "multi-trm-channel-chunker",
  "chunk-manifest-to-channel-split-adapter",
  "channel-split-to-audio-location-adapter",
  "whisperx-transcription-chunked",
  "save-transcript",
] as const;

export const STEP_LABELS: Readonly<Record<string, string>> = {
  "multi-trm-channel-chunker": "Splitting TRM / sources into channels and timed segments",
  "chunk-manifest-to-channel-split-adapter": "Building per-channel audio from chunk manifest",
  "channel-volume-analysis": "Analyzing per-channel volume & overtalk",
  "channel-split-to-audio-location-adapter": "Preparing combined mix for transcription",
  "channel-split-to-audio-location-full": "Preparing combined mix (full context)",
  "audio-activity-scanner": "Scanning recording activity & silence",
  "activity-to-audio-location-adapter": "Routing audio after activity scan",
  "activity-to-audio-location-full": "Routing audio after activity scan",
  "whisperx-transcription-chunked": "Transcribing with WhisperX (chunked)",
  "whisperx-transcription": "Transcribing with WhisperX",
  "speaker-summary": "Summarizing speakers",
  "channel-based-speaker-assignment": "Assigning speakers from channel activity",
  "save-transcript": "Saving transcript",
  "trm-4ch-split": "Splitting TRM into 4 channels + mix",
  "audio-to-mp3": "Converting audio to MP3",
};

const PHASES: Record<PhaseKey, PhaseInfo> = {
  audio_cleaning: { phase: "audio_cleaning", phaseLetter: "A", phaseTitle: "Audio cleaning" },
  text_convention: { phase: "text_convention", phaseLetter: "B", phaseTitle: "Text convention" },
  polish: { phase: "polish", phaseLetter: "C", phaseTitle: "Polish" },
};
const PHASE_B = ["whisperx-transcription-chunked", "whisperx-transcription", "TRANSCRIBED"];
const PHASE_C = ["speaker-summary", "channel-based-speaker-assignment", "save-transcript", "LLM_PROCESSING"];

const text = (v: unknown): string => (typeof v === "string" ? v : "");

export function isTerminalStatus(status: string | null | undefined): boolean {
  const s = text(status).toUpperCase();
  return s === "COMPLETED" || s === "ERROR";
}

export function phaseOfStatus(status: string | null | undefined): PhaseKey {
  const s = text(status).trim();
  const inList = (list: string[]) => list.includes(s) || list.includes(s.toUpperCase());
  if (inList(PHASE_C)) return "polish";
  if (inList(PHASE_B)) return "text_convention";
  return "audio_cleaning";
}

export const stepLabel = (stepId: string): string =>
  Object.prototype.hasOwnProperty.call(STEP_LABELS, stepId) ? STEP_LABELS[stepId]! : stepId.replace(/-/g, " ");

export function pipelineStatusBadge(transcript: ProgressTranscript): PhaseInfo | null {
  return isTerminalStatus(transcript.status) ? null : PHASES[phaseOfStatus(transcript.status)];
}

function parseList(value: unknown): unknown[] {
  if (typeof value !== "string") return Array.isArray(value) ? value : [];
  try {
    const parsed: unknown = JSON.parse(value);
    return Array.isArray(parsed) ? parsed : [];
  } catch {
    return [];
  }
}

type Rec = Record<string, unknown>;
const isRec = (v: unknown): v is Rec => typeof v === "object" && v !== null && !Array.isArray(v);

export function expectedStepsFor(seenStepIds: readonly string[], status: string): readonly string[] {
  for (const list of [STANDARD_PIPELINE_STEPS, FULL_CONTEXT_PIPELINE_STEPS, BASIC_PIPELINE_STEPS] as const) {
    if ((list as readonly string[]).includes(status)) return list;
  }
  const ids = new Set([...seenStepIds, status]);
  if (["channel-volume-analysis", "channel-based-speaker-assignment", "activity-to-audio-location-adapter"].some((x) => ids.has(x))) {
    return STANDARD_PIPELINE_STEPS;
  }
  if (["channel-split-to-audio-location-full", "activity-to-audio-location-full"].some((x) => ids.has(x))) {
    return FULL_CONTEXT_PIPELINE_STEPS;
  }
  return BASIC_PIPELINE_STEPS;
}

const clampPercent = (n: number) => Math.min(100, Math.max(0, Math.round(n)));

function encodeLine(results: Rec[]): string {
  const prep = results.find((r) => r.stepId === "audio-to-mp3");
  const meta = prep && isRec(prep.metadata) ? prep.metadata : {};
  const stage = typeof meta.prepStage === "string" ? meta.prepStage : undefined;
  const pct = typeof meta.prepProgressPercent === "number" && !Number.isNaN(meta.prepProgressPercent) ? clampPercent(meta.prepProgressPercent) : undefined;
  const tail = Array.isArray(meta.prepLogTail) ? meta.prepLogTail.filter((l): l is string => typeof l === "string") : [];
  const last = tail.length > 0 ? tail[tail.length - 1]!.replace(/^\[[^\]]*\]\s*/, "") : undefined;
  if (stage === undefined && pct === undefined) return "Encoding / normalizing audio (often one MP3 per channel + a mix for WhisperX)";
  return ["Preparing audio", stage, pct === undefined ? undefined : `${pct}%`, last].filter((p) => p !== undefined && p !== "").join(" · ");
}

export function describePipelineProgress(transcript: ProgressTranscript, jobPercent?: number | null): PipelineProgress {
  const s = text(transcript.status).trim();
  const results = parseList(transcript.stepResults).filter(isRec);
  const seen = results.map((r) => text(r.stepId)).filter((id) => id !== "");
  const expected = expectedStepsFor(seen, s);
  const n = expected.length;
  const succeeded = results.filter((r) => r.success === true).length;
  const chunks = parseList(transcript.chunkProgress).filter(isRec);
  const statusOf = (c: Rec) => text(c.status).toUpperCase();
  const chunksTotal = chunks.length;
  const chunksDone = chunks.filter((c) => statusOf(c) === "COMPLETED").length;
  const chunksFailed = chunks.filter((c) => statusOf(c) === "FAILED").length;
  const chunksRunning = chunks.filter((c) => statusOf(c) === "RUNNING").length;
  const idx = expected.indexOf(s);

  let fraction: number;
  if ((s === "whisperx-transcription-chunked" || s === "whisperx-transcription") && chunksTotal > 0) {
    const at = expected.indexOf("whisperx-transcription-chunked");
    fraction = ((at >= 0 ? at : succeeded) + chunksDone / chunksTotal) / n;
  } else if (idx >= 0 && idx === succeeded) fraction = (succeeded + 0.12) / n;
  else if (idx > succeeded) fraction = (idx + 0.12) / n;
  else if (idx === -1) fraction = Math.min(0.97, (succeeded + 0.08) / n);
  else fraction = succeeded / n;
  let percent = clampPercent(fraction * 100);
  if (typeof jobPercent === "number" && !Number.isNaN(jobPercent)) percent = Math.max(percent, clampPercent(jobPercent));

  const running = idx >= 0 ? stepLabel(s) : s;
  let headline: string;
  if (running !== "") headline = running;
  else {
    const finished = [...results].reverse().find((r) => r.success !== undefined && r.success !== null);
    headline = finished ? `Last finished: ${stepLabel(text(finished.stepId))}` : "Starting pipeline…";
  }
  if (s.toUpperCase() === "PROCESSING" && idx === -1 && succeeded === 0) headline = "Queued — starting ingestion…";

  const out: PipelineProgress = { ...PHASES[phaseOfStatus(s)], percent, headline };
  if (chunksTotal > 0) {
    out.chunkLine =
      `Transcription chunks: ${chunksDone}/${chunksTotal} done` +
      (chunksRunning > 0 ? ` (${chunksRunning} in flight)` : "") +
      (chunksFailed > 0 ? ` · ${chunksFailed} failed` : "");
  }
  const upper = s.toUpperCase();
  if (upper === "AUDIO-TO-MP3" || upper === "CONVERTING_AUDIO") out.encodeLine = encodeLine(results);
  const trm = describeTrmProgress(transcript);
  if (trm !== null) out.trmLine = trm;
  return out;
}

function parseObject(value: unknown): Rec | null | "unparsable" {
  if (value === null || value === undefined || value === "") return null;
  if (isRec(value)) return value;
  if (typeof value !== "string") return "unparsable";
  try {
    const parsed: unknown = JSON.parse(value);
    return isRec(parsed) ? parsed : "unparsable";
  } catch {
    return "unparsable";
  }
}

export function describeTrmProgress(transcript: ProgressTranscript): string | null {
  const endsTrm = (v: unknown) => typeof v === "string" && v.toLowerCase().endsWith(".trm");
  const source = endsTrm(transcript.fileUrl) ? transcript.fileUrl : endsTrm(transcript.filename) ? transcript.filename : null;
  const raw = transcript.channelFiles;
  const hasFiles = raw !== null && raw !== undefined && raw !== "";
  if (!source && !hasFiles) return null;
  const files = parseObject(raw);
  if (files === "unparsable") return source ? "TRM detected — preparing channel split…" : null;
  const paths = files && Array.isArray(files.channelPaths) ? files.channelPaths : null;
  const count = paths ? paths.length : files && typeof files.channelCount === "number" ? files.channelCount : 0;
  if (count > 0 && files) {
    const list = (paths ?? []).filter((p): p is string => typeof p === "string");
    const mp3 = list.filter((p) => p.toLowerCase().endsWith(".mp3")).length;
    const wav = list.filter((p) => p.toLowerCase().endsWith(".wav")).length;
    const split = Array.isArray(files.channelWavPaths) ? files.channelWavPaths.length : 0;
    const parts = [mp3 ? `${mp3}× MP3` : "", wav ? `${wav}× WAV` : "", split ? `${split} split WAV` : ""].filter((p) => p !== "");
    const body = parts.length > 0 ? parts.join(" · ") : `${count} channel file${count === 1 ? "" : "s"}`;
    const mix = typeof files.allMixPath === "string" && files.allMixPath !== "";
    return `TRM: ${body}${mix ? " + stereo mix for transcription" : " + combined mix for transcription"}`;
  }
  return source ? "TRM detected — splitting 4 channels into per-track audio + mix (then MP3 where needed)" : null;
}

export function pipelineFingerprint(transcript: ProgressTranscript, jobPercent?: number | null): string {
  const len = (v: unknown) => (typeof v === "string" ? v.length : isRec(v) ? JSON.stringify(v).length : 0);
  const job = typeof jobPercent === "number" && !Number.isNaN(jobPercent) ? String(Math.round(jobPercent)) : "";
  return [
    isTerminalStatus(transcript.status) ? "" : phaseOfStatus(transcript.status),
    text(transcript.status),
    len(transcript.stepResults),
    len(transcript.chunkProgress),
    len(transcript.channelFiles),
    `j${job}`,
  ].join("|");
}

export function transcriptMetaLine(transcript: ProgressTranscript): string | null {
  const parts: string[] = [];
  const d = transcript.duration;
  if (typeof d === "number" && d > 0) {
    const total = Math.round(d);
    parts.push(`audio ${Math.floor(total / 60)}:${String(total % 60).padStart(2, "0")}`);
  }
  const wall = parseList(transcript.stepResults)
    .filter(isRec)
    .reduce<number>((sum, r) => sum + (typeof r.executionTime === "number" && Number.isFinite(r.executionTime) ? r.executionTime : 0), 0);
  if (wall > 500) parts.push(`steps ${(wall / 1000).toFixed(1)}s wall`);
  const cost = transcript.totalAiCostUsd ?? transcript.total_ai_cost_usd;
  if (typeof cost === "number" && cost > 0) parts.push(`AI $${cost.toFixed(3)}`);
  return parts.length > 0 ? parts.join(" · ") : null;
}

const PEAK_AUDIO = /\.(mp3|m4a|wav|aac|flac|ogg|opus)$/i;

/** The audio file to compute mix peaks from (never a TRM file itself), or null. */
export function parseChannelFiles(transcript: ProgressTranscript | null | undefined): string | null {
  if (!transcript) return null;
  const candidates: unknown[] = [];
  const files = parseObject(transcript.channelFiles);
  if (files && files !== "unparsable") {
    candidates.push(files.allMixPath, files.all_mix_path, files.all);
    for (const key of ["channelPaths", "channel_paths", "channels"]) {
      const list = files[key];
      if (Array.isArray(list)) candidates.push(...list);
    }
  }
  candidates.push(transcript.fileUrl, transcript.sourceFilePath);
  for (const c of candidates) {
    if (typeof c !== "string" || c.trim() === "") continue;
    const path = c.trim().replace(/^file:\/\//, "");
    if (PEAK_AUDIO.test(path)) return path;
  }
  return null;
}

export interface StoredPeaks {
  bins?: number | null;
  duration?: number | null;
  min?: ArrayLike<number> | null;
  max?: ArrayLike<number> | null;
}

export function isUsableStoredPeaks(peaks: StoredPeaks | null | undefined): boolean {
  if (!peaks) return false;
  const { duration, min, max, bins } = peaks;
  if (typeof duration !== "number" || !Number.isFinite(duration) || duration <= 0) return false;
  if (!min || !max || min.length !== max.length || min.length < 2) return false;
  return !(typeof bins === "number" && bins > 0 && bins !== min.length);
}

export function toPeakArrays(peaks: StoredPeaks): { duration: number; min: Float32Array; max: Float32Array } {
  return {
    duration: typeof peaks.duration === "number" ? peaks.duration : 0,
    min: Float32Array.from(peaks.min ?? []),
    max: Float32Array.from(peaks.max ?? []),
  };
}
