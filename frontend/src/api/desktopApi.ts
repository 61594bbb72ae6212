import type { Invoke, Listen } from "@/platform/types";
import type {
  AudioChunkInsert,
  AudioChunkRow,
  AudioProcessingRequest,
  CaseMetadata,
  EnqueuePeaksResult,
  FfprobeInfo,
  JobSnapshot,
  KavriSyncDiagnostics,
  NativeRecipe,
  ReviewMetadataFields,
  RunReplicateLlmResult,
  SavedRecipe,
  SavedRecipeSummary,
  SaveSavedRecipeInput,
  Transcript,
  UsageLedger,
  UserSettings,
  WaveformPeaksDto,
} from "./records";

// One wrapper per native command the pages use, named by the camelCase of the command. Wrappers
// pass values and replies through and add no handling: a failure rejects with the command's
// error text. Pages never spell a command name themselves.

export const SAVED_RECIPE_ID_PREFIX = "saved:";

export function toSavedRecipeChoiceId(id: string): string {
  return SAVED_RECIPE_ID_PREFIX + id;
}

export function fromSavedRecipeChoiceId(choiceId: string | null | undefined): string | null {
  if (!choiceId || !choiceId.startsWith(SAVED_RECIPE_ID_PREFIX)) return null;
  return choiceId.slice(SAVED_RECIPE_ID_PREFIX.length);
}

export const SAVE_OPEN_PROMPT_DEFAULT = "File saved successfully.\n\nOpen it now?";

const REVIEW_KEYS = [
  "caseTitle",
  "scheduledStartAt",
  "reviewerStatus",
  "progressPercent",
  "notesJson",
  "selectionHistoryJson",
  "checkpointsJson",
] as const;

/** The argument object of `update_transcript_review_metadata`: only the keys the caller gave, so
 *  that one column can change without touching the others; an undefined value clears (null). */
export function reviewMetadataArgs(id: string, fields: ReviewMetadataFields): Record<string, unknown> {
  const args: Record<string, unknown> = { id };
  for (const key of REVIEW_KEYS) {
    if (!Object.prototype.hasOwnProperty.call(fields, key)) continue;
    const value = fields[key];
    if (key === "progressPercent") {
      args[key] = typeof value === "number" && !Number.isNaN(value) ? value : (value ?? null);
    } else {
      args[key] = value === undefined ? null : value;
    }
  }
  return args;
}

export interface SaveTextFileOptions {
  openAfterSave?: boolean;
  openPromptMessage?: string;
}

export interface DesktopApiDeps {
  invoke: Invoke;
  listen: Listen;
  /** The confirmation box used after a save (the web view's own confirm by default). */
  confirm?: (message: string) => boolean | Promise<boolean>;
}

export function createDesktopApi({ invoke, listen, confirm }: DesktopApiDeps) {
  const call = <T>(command: string, args?: Record<string, unknown>) =>
    (args === undefined ? invoke(command) : invoke(command, args)) as Promise<T>;
  const ask = confirm ?? ((message: string) => window.confirm(message));

  return {
    // Waveform peaks
    saveWaveformPeaks: (transcriptId: string, peaks: WaveformPeaksDto) =>
      call<void>("save_waveform_peaks", {
        transcriptId,
        bins: peaks.bins,
        duration: peaks.duration,
        peaksMin: JSON.stringify(peaks.min),
        peaksMax: JSON.stringify(peaks.max),
      }),
    getWaveformPeaks: async (transcriptId: string): Promise<WaveformPeaksDto | null> =>
      (await call<WaveformPeaksDto | null | undefined>("get_waveform_peaks", { transcriptId })) ?? null,
    computeAndSaveWaveformPeaks: (transcriptId: string, filePath: string, maxBins: number) =>
      call<WaveformPeaksDto>("compute_and_save_waveform_peaks", { transcriptId, filePath, maxBins }),
    enqueueWaveformPeaksForTranscript: (transcriptId: string, filePath?: string | null) =>
      call<EnqueuePeaksResult>("enqueue_waveform_peaks_for_transcript", {
        transcriptId,
        filePath: filePath ?? null,
      }),
    computeWaveformPeaksForChannel: (filePath: string, channelIndex: number, maxBins: number) =>
      call<WaveformPeaksDto>("compute_waveform_peaks_for_channel", { filePath, channelIndex, maxBins }),
    computeStitchedWaveformPeaksForMixChunks: (
      chunkFilePaths: string[],
      channelIndex: number,
      binsPerChunk: number,
    ) =>
      call<WaveformPeaksDto>("compute_stitched_waveform_peaks_for_mix_chunks", {
        chunkFilePaths,
        channelIndex,
        binsPerChunk,
      }),
    computeAndSaveAllChannelPeaks: (transcriptId: string, channelPaths: string[], maxBinsPerChannel: number) =>
      call<void>("compute_and_save_all_channel_peaks", { transcriptId, channelPaths, maxBinsPerChannel }),
    updateTranscriptChannelPeaks: (id: string, channelPeaksJson: string) =>
      call<void>("update_transcript_channel_peaks", { id, channelPeaksJson }),

    // Transcript rows
    getAllTranscripts: () => call<Transcript[]>("get_all_transcripts"),
    getTranscript: (id: string) => call<Transcript | null>("get_transcript", { id }),
    deleteTranscript: (id: string) => call<void>("delete_transcript", { id }),
    updateTranscriptStatus: (id: string, status: string) => call<void>("update_transcript_status", { id, status }),
    updateTranscriptError: (id: string, errorMessage: string) =>
      call<void>("update_transcript_error", { id, errorMessage }),
    updateTranscriptData: (id: string, fullText: string, rawJson: string, renderedText: string) =>
      call<void>("update_transcript_data", { id, fullText, rawJson, renderedText }),
    updateTranscriptWordCounts: (id: string, initial: number, finalCount: number) =>
      call<void>("update_transcript_word_counts", { id, initial, finalCount }),
    updateTranscriptStepResults: (id: string, stepResults: unknown[]) =>
      call<void>("update_transcript_step_results", { id, stepResults: JSON.stringify(stepResults) }),
    updateTranscriptUsageLedger: (id: string, ledger: UsageLedger) =>
      call<void>("update_transcript_usage_ledger", {
        id,
        usageEvents: ledger.usageEvents,
        totalAiCostUsd: ledger.totalAiCostUsd,
        totalInputTokens: ledger.totalInputTokens,
        totalOutputTokens: ledger.totalOutputTokens,
        lastAiUsageAt: ledger.lastAiUsageAt,
        totalAsrCostUsd: ledger.totalAsrCostUsd ?? null,
        totalLlmCostUsd: ledger.totalLlmCostUsd ?? null,
        costByStageJson: ledger.costByStageJson ?? null,
      }),
    updateTranscriptAudioAnalysis: (id: string, audioAnalysis: string) =>
      call<void>("update_transcript_audio_analysis", { id, audioAnalysis }),
    updateTranscriptChannelFiles: (id: string, channelFiles: string) =>
      call<void>("update_transcript_channel_files", { id, channelFiles }),
    updateTranscriptChannelConfig: (id: string, channelConfig: string) =>
      call<void>("update_transcript_channel_config", { id, channelConfig }),
    updateTranscriptActivityAnalysis: (id: string, activityAnalysis: string) =>
      call<void>("update_transcript_activity_analysis", { id, activityAnalysis }),
    updateTranscriptParagraphs: (id: string, paragraphsJson: string) =>
      call<void>("update_transcript_paragraphs", { id, paragraphsJson }),
    updateTranscriptCaseMetadata: (id: string, caseMetadata: CaseMetadata) =>
      call<void>("update_transcript_case_metadata", { id, caseMetadata: JSON.stringify(caseMetadata) }),
    updateTranscriptReviewMetadata: (id: string, fields: ReviewMetadataFields) =>
      call<void>("update_transcript_review_metadata", reviewMetadataArgs(id, fields)),
    updateTranscriptFileUrl: (id: string, fileUrl: string) =>
      call<void>("update_transcript_file_url", { id, fileUrl }),

    // Settings, chunks and saved recipes
    saveSetting: (key: string, value: string) => call<void>("save_setting", { key, value }),
    getSetting: (key: string) => call<string | null>("get_setting", { key }),
    getUserSettings: () => call<UserSettings>("get_user_settings"),
    updateUserSettings: (settings: UserSettings) => call<void>("update_user_settings", { settings }),
    getAudioChunks: (transcriptId: string) => call<AudioChunkRow[]>("get_audio_chunks", { transcriptId }),
    saveAudioChunks: (transcriptId: string, chunks: AudioChunkInsert[]) =>
      call<void>("save_audio_chunks", { transcriptId, chunks }),
    listSavedRecipes: () => call<SavedRecipeSummary[]>("list_saved_recipes"),
    getSavedRecipe: (id: string) => call<SavedRecipe | null>("get_saved_recipe", { id }),
    saveSavedRecipe: (input: SaveSavedRecipeInput) => call<SavedRecipe>("save_saved_recipe", { input }),
    deleteSavedRecipe: (id: string) => call<void>("delete_saved_recipe", { id }),

    // Audio files
    selectFiles: () => call<string[]>("select_files"),
    ffprobeAudio: (filePath: string) => call<FfprobeInfo>("ffprobe_audio", { filePath }),
    processAudioFiles: (request: AudioProcessingRequest) => call<string>("process_audio_files", { request }),
    ensureTrmPlaybackAssets: (transcriptId: string) =>
      call<{ repaired: boolean; message: string }>("ensure_trm_playback_assets", { transcriptId }),
    exportChannelWithGain: (filePath: string, channelIndex: number, gain: number) =>
      call<string>("export_channel_with_gain", { filePath, channelIndex, gain }),
    remixWithChannelBoosts: (filePath: string, boosts: number[]) =>
      call<string>("remix_with_channel_boosts", { filePath, boosts }),
    getFileSize: (filePath: string) => call<number>("get_file_size", { filePath }),
    extractAudioSegment: (filePath: string, startSec: number, endSec: number, channelIndex?: number | null) =>
      call<string>("extract_audio_segment", {
        filePath,
        startSec,
        endSec,
        ...(channelIndex == null ? {} : { channelIndex }),
      }),

    // Files, dialogs and packages
    readTextFile: (filePath: string) => call<string>("read_text_file", { filePath }),
    saveTextFileWithDialog: async (
      content: string,
      defaultFileName: string,
      fileExtension?: string | null,
      options?: SaveTextFileOptions,
    ): Promise<string | null> => {
      const path = await call<string | null>("save_text_file_with_dialog", {
        content,
        defaultFileName,
        fileExtension: fileExtension ?? null,
      });
      if (path == null) return null;
      if (options?.openAfterSave === true) {
        const custom = options.openPromptMessage?.trim();
        if (await ask(custom ? custom : SAVE_OPEN_PROMPT_DEFAULT)) {
          await call<void>("open_path_in_default_app", { path });
        }
      }
      return path;
    },
    saveDocxFileWithDialog: (content: string, defaultFileName: string) =>
      call<string | null>("save_docx_file_with_dialog", { content, defaultFileName }),
    readQebDataFile: (audioPath: string) => call<string | null>("read_qeb_data_file", { audioPath }),
    probeAdjacentQebData: async (paths: string[]): Promise<string | null> =>
      paths.length === 0 ? null : call<string | null>("probe_adjacent_qeb_data", { paths }),
    exportTranscriptToQebPackage: (transcriptId: string) =>
      call<string | null>("export_transcript_to_qeb_package", { transcriptId }),
    openTranscriptFromQebPackage: (qebPath: string) => call<string>("open_transcript_from_qeb_package", { qebPath }),
    takePendingQebOpenPaths: () => call<string[]>("take_pending_qeb_open_paths"),

    // AI and recipes
    runReplicateLlm: (systemPrompt: string, userText: string, modelVersion?: string | null) =>
      call<RunReplicateLlmResult>("run_replicate_llm", {
        systemPrompt,
        userText,
        modelVersion: modelVersion ?? null,
      }),
    listRecipes: () => call<NativeRecipe[]>("list_recipes"),
    /** A failing timing-log write never breaks the caller (the metadata sink relies on it). */
    appendTranscriptTimingEvent: async (id: string, event: unknown): Promise<void> => {
      try {
        await call<void>("append_transcript_timing_event", { id, eventJson: JSON.stringify(event) });
      } catch {
        /* swallowed on purpose */
      }
    },
    appendTranscriptTimingEventStrict: (id: string, event: unknown) =>
      call<void>("append_transcript_timing_event", { id, eventJson: JSON.stringify(event) }),

    // Cloud diagnostics (the debug console's one cloud call; its siblings come with the sync pages)
    kavriGetSyncDiagnostics: () => call<KavriSyncDiagnostics>("kavri_get_sync_diagnostics"),

    // Events
    listenJobProgress: (callback: (job: JobSnapshot) => void) =>
      listen<JobSnapshot>("qeb:job:progress", (e) => callback(e.payload)),
  };
}

export type DesktopApi = ReturnType<typeof createDesktopApi>;
