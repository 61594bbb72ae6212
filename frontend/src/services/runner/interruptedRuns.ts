// A run lives in the page: when the window is reloaded or closed mid-run, nothing finishes it.
// The runner notes each run it starts in one settings entry and takes it out when the run ends;
// at the next start, the transcripts still noted there and not yet finished are marked "ERROR"
// with a message (their words and other saved data stay as they are).

import { isTerminalStatus } from "@/domain/pipelineProgress/pipelineProgress";
import type { RunnerApi } from "./types";
import { WriteChain } from "./writeChain";

export const INTERRUPTED_RUN_MESSAGE = "Processing was interrupted: the window was closed or reloaded while the recipe ran";
export const ACTIVE_RUNS_SETTING = "qeb.recipeRuns.active";

type RegistryApi = Pick<RunnerApi, "getSetting" | "saveSetting">;

// Transcripts whose run is going on in this page.
const activeRuns = new Set<string>();
export const isRunActive = (transcriptId: string): boolean => activeRuns.has(transcriptId);

// One read-change-write of the stored list at a time, so two runs never drop each other's entry.
const registry = new WriteChain();

async function storedRuns(api: RegistryApi): Promise<string[]> {
  const text = await api.getSetting(ACTIVE_RUNS_SETTING);
  if (!text) return [];
  try {
    const parsed: unknown = JSON.parse(text);
    return Array.isArray(parsed) ? parsed.filter((id): id is string => typeof id === "string") : [];
  } catch {
    return [];
  }
}

function changeStoredRuns(api: RegistryApi, change: (ids: string[]) => string[]): Promise<void> {
  return registry
    .run(async () => {
      const ids = await storedRuns(api);
      await api.saveSetting(ACTIVE_RUNS_SETTING, JSON.stringify(change(ids)));
    })
    .catch((err) => console.warn("[qeb:recipe] could not note the running recipes", err));
}

export function noteRunStarted(api: RegistryApi, transcriptId: string): Promise<void> {
  activeRuns.add(transcriptId);
  return changeStoredRuns(api, (ids) => (ids.includes(transcriptId) ? ids : [...ids, transcriptId]));
}

// Pages that show a run's outcome (the list) learn of its end at once instead of at their next poll.
const endListeners = new Set<(transcriptId: string) => void>();

/** Calls the listener with the transcript id whenever a run of this page ends (its final status is
 *  stored by then); returns the function that stops listening. */
export function onRunEnded(listener: (transcriptId: string) => void): () => void {
  endListeners.add(listener);
  return () => void endListeners.delete(listener);
}

export function noteRunEnded(api: RegistryApi, transcriptId: string): Promise<void> {
  activeRuns.delete(transcriptId);
  for (const listener of endListeners) {
    try {
      listener(transcriptId);
    } catch (err) {
      console.warn("[qeb:recipe] a run-end listener failed", err);
    }
  }
  return changeStoredRuns(api, (ids) => ids.filter((id) => id !== transcriptId));
}

/** Marks the runs an earlier page left unfinished as failed; resolves to their ids. */
export function recoverInterruptedRuns(
  api: RegistryApi & Pick<RunnerApi, "getTranscript" | "updateTranscriptError">,
): Promise<string[]> {
  return registry.run(async () => {
    const noted = await storedRuns(api);
    const cut: string[] = [];
    const keep: string[] = [];
    for (const id of noted) {
      if (activeRuns.has(id)) {
        keep.push(id);
        continue;
      }
      const transcript = await api.getTranscript(id);
      if (transcript && !isTerminalStatus(transcript.status)) {
        await api.updateTranscriptError(id, INTERRUPTED_RUN_MESSAGE);
        cut.push(id);
      }
    }
    if (noted.length > 0) await api.saveSetting(ACTIVE_RUNS_SETTING, JSON.stringify(keep));
    return cut;
  });
}
