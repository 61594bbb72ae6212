// What happens after a choice in "How would you like to process?": the list variant asks for
// the files after the choice, the drop variant uses the dropped ones. A transcript row is made
// first (so the list shows it at once), then the recipe runs in the background and reports
// through the stored transcript.
import { errorText } from "@qeb/pipeline/errors";
import type { DesktopApi } from "@/api/desktopApi";
import { findSubtitlePair } from "@/domain/audioFiles/fileInfo";

export type ChoiceId = "default-transcription" | "audio-only" | "import-with-subtitles" | "open-with-qeb-data";

export interface ProcessingChoiceOptions {
  /** Four gain factors; present only when a slider is off 100 %. */
  channelBoosts?: number[];
  copySourceAudioToLibrary?: boolean;
  audioPath?: string;
  subtitlePath?: string;
}

/** The import flows and the recipe runner, handed in by the application. */
export interface ImportServices {
  /** Resolves the recipe id for the new transcript and starts the run; rejects when the recipe
   *  cannot be resolved or the run fails to keep the transcript up to date. */
  startRecipe: (recipeId: string, paths: string[], transcriptId: string) => Promise<unknown>;
  openWithAdjacentData: (audioPath: string) => Promise<unknown>;
  importWithSubtitles: (audioPath: string, subtitlePath: string) => Promise<unknown>;
  /** Resolves once the page has drawn what changed (so dialogs close before long work). */
  waitForPaint: () => Promise<void>;
}

export type ChoiceApi = Pick<
  DesktopApi,
  | "selectFiles"
  | "remixWithChannelBoosts"
  | "processAudioFiles"
  | "updateTranscriptStatus"
  | "updateTranscriptError"
  | "getUserSettings"
>;

export interface ChoiceDeps {
  api: ChoiceApi;
  services: ImportServices;
  /** Tells the user that the import did not happen (the drop has no page of its own to say it). */
  onFailure?: (error: unknown) => void;
}

/** Boosted transcription transcribes a remix of the first file; a failed remix goes on with the
 *  files as picked. */
async function applyBoosts(
  api: ChoiceApi,
  paths: string[],
  boosts: number[] | undefined,
  setErrorText: ((text: string) => void) | undefined,
): Promise<string[]> {
  if (!boosts || !boosts.some((f) => f !== 1) || paths.length === 0) return paths;
  console.log("Applying channel boosts before transcription:", boosts);
  try {
    const remixed = await api.remixWithChannelBoosts(paths[0]!, boosts);
    return [remixed, ...paths.slice(1)];
  } catch (error) {
    console.error("Channel boost remix failed:", error);
    setErrorText?.("Failed to apply channel volume boosts. Proceeding with original audio.");
    return paths;
  }
}

/** Creates the transcript, marks it "PROCESSING" and starts the user's default recipe. A start
 *  that fails (a saved recipe that was deleted, unreadable settings) is recorded on the
 *  transcript, so the row ends in "ERROR" with the reason instead of spinning for ever. */
async function transcribe(paths: string[], options: ProcessingChoiceOptions, choiceId: string, deps: ChoiceDeps) {
  const { api, services } = deps;
  const id = await api.processAudioFiles({
    files: paths,
    metadata: { knownSpeakers: [] },
    copySourceAudioToLibrary: options.copySourceAudioToLibrary === true,
    skipTrmBackgroundSplit: true,
  });
  const failStart = (error: unknown) => {
    console.error("Recipe execution failed:", error);
    api.updateTranscriptError(id, errorText(error)).catch((e) => console.error("Recipe execution failed:", e));
  };
  try {
    await api.updateTranscriptStatus(id, "PROCESSING");
    await services.waitForPaint();
    const settings = await api.getUserSettings();
    const stored = settings?.defaultRecipeId;
    const recipeId = typeof stored === "string" ? stored : choiceId;
    services.startRecipe(recipeId, paths, id).catch(failStart);
  } catch (error) {
    failStart(error);
  }
  return id;
}

export interface ListChoiceDeps extends ChoiceDeps {
  setErrorText: (text: string) => void;
  reloadList: () => void;
}

/** The list variant: the files are picked after the choice. */
export async function runListProcessingChoice(
  choiceId: ChoiceId,
  options: ProcessingChoiceOptions,
  deps: ListChoiceDeps,
): Promise<void> {
  const { api, services } = deps;
  try {
    const picked = await api.selectFiles();
    if (!Array.isArray(picked) || picked.length === 0) return;
    const paths = await applyBoosts(api, picked, options.channelBoosts, deps.setErrorText);
    await services.waitForPaint();
    if (choiceId === "audio-only") {
      await api.processAudioFiles({
        files: paths,
        metadata: { knownSpeakers: [] },
        copySourceAudioToLibrary: options.copySourceAudioToLibrary === true,
      });
      deps.reloadList();
      return;
    }
    await transcribe(paths, options, choiceId, deps);
    setTimeout(deps.reloadList, 0);
  } catch (error) {
    // An import that did not happen must say so (an unreadable file, a full disk).
    console.error("Failed to import audio:", error);
    deps.setErrorText(`Failed to import audio: ${errorText(error)}`);
  }
}

/** The drop variant: the files are those the chooser was opened with. The list's own refresh
 *  shows the new transcript. */
export async function runDropProcessingChoice(
  choiceId: ChoiceId,
  options: ProcessingChoiceOptions,
  paths: readonly string[],
  deps: ChoiceDeps,
): Promise<void> {
  const { api, services } = deps;
  try {
    if (choiceId === "open-with-qeb-data") {
      if (!options.audioPath) return;
      await services.waitForPaint();
      await services.openWithAdjacentData(options.audioPath);
      return;
    }
    if (choiceId === "import-with-subtitles") {
      const pair =
        options.audioPath && options.subtitlePath
          ? { audioPath: options.audioPath, subtitlePath: options.subtitlePath }
          : findSubtitlePair(paths);
      if (!pair) return;
      await services.waitForPaint();
      await services.importWithSubtitles(pair.audioPath, pair.subtitlePath);
      return;
    }
    const files = await applyBoosts(api, [...paths], options.channelBoosts, undefined);
    await services.waitForPaint();
    if (choiceId === "audio-only") {
      await api.processAudioFiles({
        files,
        metadata: { knownSpeakers: [] },
        copySourceAudioToLibrary: options.copySourceAudioToLibrary === true,
      });
      return;
    }
    await transcribe(files, options, choiceId, deps);
  } catch (error) {
    console.error("Failed to process dropped files:", error);
    deps.onFailure?.(error);
  }
}
