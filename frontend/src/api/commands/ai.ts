import type { NativeRecipe, RunReplicateLlmResult } from "../records";
import type { Call } from "./call";

/** Language-model runs, recipes and the transcript timing log (subsystem 5). */
export const aiCommands = (call: Call) => ({
  runReplicateLlm: (systemPrompt: string, userText: string, modelVersion?: string | null) =>
    call<RunReplicateLlmResult>("run_replicate_llm", {
      systemPrompt,
      userText,
      modelVersion: modelVersion ?? null,
    }),
  listRecipes: () => call<NativeRecipe[]>("list_recipes"),
  getReplicatePrediction: (predictionId: string) =>
    call<Record<string, unknown>>("get_replicate_prediction", { predictionId }),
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
});
