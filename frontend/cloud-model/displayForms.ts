// Display forms derived from the record schemas: each adds members that a list or detail view
// shows and fills them in after parsing.
import { z } from "zod";
import { ExecutionSchema, ProjectSchema, SourceFileSchema, TranscriptSchema } from "./cloudModel.generated";

/**
 * "<minutes>m <seconds>s" for a duration in seconds (null counts as 0). The total is rounded to
 * whole seconds first (halves upward), so 119.6 reads "2m 0s" rather than "1m 60s".
 */
export function formatPrettyDuration(duration: number | null): string {
  const total = Math.round(duration ?? 0);
  const minutes = Math.trunc(total / 60);
  const seconds = total - minutes * 60;
  return `${minutes}m ${seconds}s`;
}

export const ExecutionWithDurationSchema = ExecutionSchema.extend({
  durationSeconds: z.number().int().default(0),
}).transform((execution) => {
  const started = execution.startedAt?.getTime() ?? 0;
  const completed = execution.completedAt?.getTime() ?? 0;
  const durationSeconds =
    started !== 0 && completed !== 0 ? Math.round((completed - started) / 1000) : (execution.processingTime ?? 0);
  return { ...execution, durationSeconds };
});

export const ProjectWithCountsSchema = ProjectSchema.extend({
  sourceFileCount: z.number().int().default(0),
  transcriptCount: z.number().int().default(0),
});

export const SourceFileDisplaySchema = SourceFileSchema.extend({
  transcriptVersionCount: z.number().int().default(0),
  prettyDuration: z.string().optional(),
}).transform((file) => ({ ...file, prettyDuration: formatPrettyDuration(file.duration) }));

export const TranscriptWithWordCountSchema = TranscriptSchema.extend({
  wordCount: z.number().int(),
  werScore: z.number().optional(),
}).transform((transcript) => ({
  ...transcript,
  wordCount: Array.isArray(transcript.gospelWordsJson) ? transcript.gospelWordsJson.length : 0,
}));
