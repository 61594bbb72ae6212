// A run lives in the page: when the window is reloaded or closed mid-run, nothing finishes it.
// At the next start such transcripts are still in a running state; this marks them "ERROR" with
// a message (their words and other saved data stay as they are).

import { builderPaletteKeyOfStepId } from "@/domain/recipes/builderIds";
import { STEP_LABELS } from "@/domain/pipelineProgress/pipelineProgress";
import { isRunActive } from "./recipeRunner";
import type { RunnerApi } from "./types";

export const INTERRUPTED_RUN_MESSAGE = "Processing was interrupted: the window was closed or reloaded while the recipe ran";

const RUNNING_STATUSES = new Set(["PROCESSING", "AUDIO-TO-MP3", "CONVERTING_AUDIO", "LLM_PROCESSING"]);

/** Whether a stored status says that a recipe run is going on (a step id or a running marker).
 *  Statuses a user or an imported data file set ("REVIEWING" and the like) are not. */
export function isRunningStatus(status: string | null | undefined): boolean {
  if (typeof status !== "string") return false;
  const s = status.trim();
  if (RUNNING_STATUSES.has(s.toUpperCase())) return true;
  const key = builderPaletteKeyOfStepId(s);
  return Object.prototype.hasOwnProperty.call(STEP_LABELS, key) || Object.prototype.hasOwnProperty.call(STEP_LABELS, key.toLowerCase());
}

/** Marks every transcript left in a running state by an earlier page as failed; resolves to their ids. */
export async function recoverInterruptedRuns(api: Pick<RunnerApi, "getAllTranscripts" | "updateTranscriptError">): Promise<string[]> {
  const transcripts = await api.getAllTranscripts();
  const cut = transcripts.filter((t) => isRunningStatus(t.status) && !isRunActive(t.id));
  for (const t of cut) {
    try {
      await api.updateTranscriptError(t.id, INTERRUPTED_RUN_MESSAGE);
    } catch (err) {
      console.warn("[qeb:recipe] could not mark an interrupted run", t.id, err);
    }
  }
  return cut.map((t) => t.id);
}
