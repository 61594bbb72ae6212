// Transcript rows behind a fake bridge for the runner, sink and import tests: the commands those
// write, a row per transcript, and every call recorded in order. Each command takes a macrotask,
// so overlapping writes really interleave.
import { createFakeInvoke, type FakeInvoke } from "@qeb/pipeline/testing";
import { setPipelineInvoke } from "@qeb/pipeline/invoke";
import { createDesktopApi } from "@/api/desktopApi";
import type { RunnerApi } from "@/services/runner/types";

export type Row = Record<string, unknown> & { id: string; status: string; timing: unknown[] };

const nextTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

const FIELD_OF: Record<string, string> = {
  update_transcript_status: "status",
  update_transcript_step_results: "stepResults",
  update_transcript_file_url: "fileUrl",
  update_transcript_channel_files: "channelFiles",
  update_transcript_audio_analysis: "audioAnalysis",
  update_transcript_channel_config: "channelConfig",
  update_transcript_activity_analysis: "activityAnalysis",
  update_transcript_paragraphs: "paragraphsJson",
  update_transcript_match_percent: "matchPercent",
  update_transcript_chunk_progress: "chunkProgress",
  update_transcript_overtalk_regions: "overtalkRegions",
  update_transcript_channel_peaks: "channelPeaksJson",
};

export function fakeRunnerBackend() {
  const fake: FakeInvoke = createFakeInvoke();
  setPipelineInvoke(fake.invoke);
  const rows = new Map<string, Row>();
  let created = 0;
  const row = (id: unknown) => {
    const r = rows.get(String(id));
    if (!r) throw `Transcript not found: ${String(id)}`;
    return r;
  };
  fake.on("process_audio_files", async (args) => {
    await nextTurn();
    const id = `t${++created}`;
    const request = args.request as { files: string[] };
    rows.set(id, { id, status: "AUDIO_ONLY", filename: request.files[0], timing: [] });
    return id;
  });
  fake.on("get_transcript", async (args) => {
    await nextTurn();
    const r = rows.get(String(args.id));
    return r ? structuredClone(r) : null;
  });
  fake.on("get_all_transcripts", async () => [...rows.values()].map((r) => structuredClone(r)));
  fake.on("delete_transcript", async (args) => {
    await nextTurn();
    rows.delete(String(args.id));
  });
  for (const [command, field] of Object.entries(FIELD_OF)) {
    fake.on(command, async (args) => {
      await nextTurn();
      const value = Object.entries(args).find(([k]) => k !== "id")?.[1];
      row(args.id)[field] = value;
    });
  }
  fake.on("update_transcript_error", async (args) => {
    await nextTurn();
    Object.assign(row(args.id), { status: "ERROR", errorMessage: args.errorMessage });
  });
  fake.on("update_transcript_data", async (args) => {
    await nextTurn();
    JSON.parse(String(args.rawJson));
    Object.assign(row(args.id), { fullText: args.fullText, rawJson: args.rawJson, renderedText: args.renderedText });
  });
  fake.on("update_transcript_word_counts", async (args) => {
    await nextTurn();
    Object.assign(row(args.id), { wordCountInitial: args.initial, wordCountFinal: args.finalCount });
  });
  fake.on("update_transcript_review_metadata", async (args) => {
    await nextTurn();
    Object.assign(row(args.id), { review: args });
  });
  fake.on("update_transcript_usage_ledger", async (args) => {
    await nextTurn();
    const { id, ...ledger } = args;
    Object.assign(row(id), ledger);
  });
  fake.on("append_transcript_timing_event", async (args) => {
    await nextTurn();
    rows.get(String(args.id))?.timing.push(JSON.parse(String(args.eventJson)));
  });
  const settings = new Map<string, string>();
  fake.on("get_setting", async (args) => {
    await nextTurn();
    return settings.get(String(args.key)) ?? null;
  });
  fake.on("save_setting", async (args) => {
    await nextTurn();
    settings.set(String(args.key), String(args.value));
  });
  fake.on("enqueue_waveform_peaks_for_transcript", async () => ({ scheduled: true, alreadyHasPeaks: false, path: "/x.mp3" }));
  fake.on("save_waveform_peaks", async (args) => {
    Object.assign(row(args.transcriptId), { peaks: args });
  });
  fake.on("save_audio_chunks", async (args) => {
    Object.assign(row(args.transcriptId), { chunks: args.chunks });
  });

  const api: RunnerApi = createDesktopApi({ invoke: fake.invoke, listen: async () => () => {}, confirm: () => false });
  const commands = () => fake.calls.map((c) => c.command);
  /** The status texts written, in call order. */
  const statuses = () => fake.callsOf("update_transcript_status").map((a) => a.status);
  const milestones = (id: string) =>
    row(id).timing.filter((e) => (e as { kind?: string }).kind === "timing.milestone").map((e) => (e as { value: { name: string } }).value.name);
  return { fake, api, rows, row, settings, commands, statuses, milestones };
}
