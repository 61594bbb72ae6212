// The sink the recipe runner registers with the pipeline engine: it turns the engine's events
// into store writes on the run's transcript, so the list and the proofreader see words, chunk
// progress and costs while the run goes on.

import { errorText } from "@qeb/pipeline/errors";
import type { MetadataEvent, MetadataEventContext, MetadataSink } from "@qeb/pipeline";
import { updateTranscriptUsageLedger } from "@qeb/pipeline/ledger";
import { loadPipeline } from "@/services/pipeline/loadPipeline";
import type { RunnerApi } from "./types";

export const DESKTOP_METADATA_SINK_ID = "desktop-metadata";

export type MilestoneName = "transcription.firstChunk" | "audio.playable" | "peaks.first" | "recipe.completed";

export const milestoneEvent = (name: MilestoneName, at = Date.now()) => ({
  kind: "timing.milestone",
  value: { name, at, deltaFromCreatedMs: 0 },
});

const isPlainObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);

/** The words' word fields (missing ones empty) joined by one space. */
export function wordsText(words: readonly unknown[]): string {
  return words.map((w) => (isPlainObject(w) && typeof w.word === "string" ? w.word : "")).join(" ");
}

export function desktopMetadataSink(api: RunnerApi): MetadataSink {
  const milestone = (id: string, name: MilestoneName) => api.appendTranscriptTimingEvent(id, milestoneEvent(name));

  async function ledgerWrite(value: unknown, context: MetadataEventContext): Promise<void> {
    const { parseAiUsageEventRecord, usageTraceLog } = await loadPipeline();
    const id = context.transcriptId;
    const ids = { transcriptId: id, stepId: context.stepId };
    const row = parseAiUsageEventRecord(value, { transcriptId: id, executionId: context.executionId, stepId: context.stepId });
    if (!row) {
      usageTraceLog("ledger_sink", "usage.aiEvent could not be parsed — skipped", { rawKeys: isPlainObject(value) ? Object.keys(value) : [] }, ids);
      return;
    }
    try {
      const { merged, rollup } = await updateTranscriptUsageLedger(id, [row], {
        beforeWrite: ({ merged: m, rollup: r }) =>
          usageTraceLog(
            "ledger_sink",
            "writing usage ledger from usage.aiEvent",
            {
              eventCostUsd: row.costUsd,
              mergedEventCount: m.length,
              totalAiCostUsd: r.totalAiCostUsd,
              totalAsrCostUsd: r.totalAsrCostUsd,
              totalLlmCostUsd: r.totalLlmCostUsd,
              idempotencyKey: row.idempotencyKey,
            },
            ids,
          ),
      });
      void api.appendTranscriptTimingEvent(id, {
        kind: "usage.trace",
        value: { phase: "ledger_sink", totalAiCostUsd: rollup.totalAiCostUsd, eventCount: merged.length, at: Date.now() },
      });
    } catch (err) {
      usageTraceLog("ledger_sink", "update_transcript_usage_ledger failed", { error: errorText(err) }, ids);
    }
  }

  return {
    id: DESKTOP_METADATA_SINK_ID,
    async handle(event: MetadataEvent, context: MetadataEventContext) {
      const id = context.transcriptId;
      const value = event.value;
      const json = () => JSON.stringify(value ?? null);
      switch (event.kind) {
        case "transcript.chunkProgress": {
          await api.updateTranscriptChunkProgress(id, json());
          const done = Array.isArray(value) && value.some((c) => isPlainObject(c) && typeof c.status === "string" && c.status.toUpperCase() === "COMPLETED");
          if (done) await milestone(id, "transcription.firstChunk");
          return;
        }
        case "transcript.words": {
          // Anything but a word list would replace the stored words with nothing.
          if (!Array.isArray(value)) return;
          const words = value;
          const text = wordsText(words);
          await api.updateTranscriptData(id, text, JSON.stringify(words), text);
          await api.updateTranscriptMatchPercent(id, String(words.length));
          await api.updateTranscriptWordCounts(id, words.length, words.length);
          return;
        }
        case "audio.fileUrl":
          if (typeof value === "string") await api.updateTranscriptFileUrl(id, value).catch(() => undefined);
          await milestone(id, "audio.playable");
          return;
        case "audio.channelFiles":
          return api.updateTranscriptChannelFiles(id, json());
        case "audio.probe":
          return api.updateTranscriptAudioAnalysis(id, json());
        case "audio.channelConfig":
          return api.updateTranscriptChannelConfig(id, json());
        case "peaks.channels":
          await api.updateTranscriptChannelPeaks(id, json());
          await milestone(id, "peaks.first");
          return;
        case "overtalk.regions":
          return api.updateTranscriptOvertalkRegions(id, json());
        case "usage.aiEvent":
          return ledgerWrite(value, context);
        case "timing.step":
        case "timing.job":
        case "timing.milestone":
          return api.appendTranscriptTimingEvent(id, { kind: event.kind, value });
        case "telemetry.append": {
          const v = isPlainObject(value) ? value : {};
          return api.appendTranscriptTimingEvent(id, { key: v.key, payload: v.payload });
        }
        default:
          return;
      }
    },
  };
}
