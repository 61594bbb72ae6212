import { describe, expect, it } from "vitest";
import type { TranscriptSummary } from "@/api/records";
import { nextDebugState } from "./debugLog";
import {
  aiUsageCell,
  bestText,
  countRows,
  jobTimingEvent,
  mergeJobPercent,
  sourceAudioPath,
  visibleRows,
  wordsCell,
  type ListRow,
} from "./listModel";

const row = (over: Partial<TranscriptSummary> & { id: string }): ListRow => ({
  filename: `${over.id}.mp3`,
  status: "COMPLETED",
  createdAt: "2024-01-01T00:00:00+00:00",
  errorMessage: null,
  duration: null,
  fileUrl: null,
  sourceFilePath: null,
  wordCountInitial: null,
  wordCountFinal: null,
  stepResults: null,
  channelFiles: null,
  chunkProgress: null,
  totalAiCostUsd: null,
  totalInputTokens: null,
  totalOutputTokens: null,
  ...over,
});

const rows = [
  row({ id: "a", filename: "Alpha.mp3", createdAt: "2024-03-01T00:00:00Z", status: "COMPLETED" }),
  row({ id: "b", filename: "beta.trm", createdAt: "2024-01-01T00:00:00Z", status: "ERROR" }),
  row({ id: "c", filename: "Gamma.wav", createdAt: "2024-02-01T00:00:00Z", status: "AUDIO_ONLY" }),
  row({ id: "d", filename: "delta.mp3", createdAt: "not a date", status: "completed" }),
];

describe("filtering, sorting and counting", () => {
  it.each([
    ["", "all", "date", "desc", ["a", "c", "b", "d"]],
    ["", "all", "date", "asc", ["d", "b", "c", "a"]],
    ["", "all", "name", "asc", ["a", "b", "d", "c"]],
    ["MP3", "all", "date", "desc", ["a", "d"]],
    ["", "COMPLETED", "date", "desc", ["a"]],
    ["", "TRANSCRIBED", "date", "desc", []],
    ["nothing", "all", "date", "desc", []],
  ] as const)("search %j, filter %s, sort %s %s", (search, filter, key, order, ids) => {
    expect(visibleRows(rows, search, filter, key, order).map((r) => r.id)).toEqual(ids);
  });

  it("counts every loaded row, comparing statuses exactly (an unknown or lower-case one is working)", () => {
    expect(countRows(rows)).toEqual({ total: 4, done: 1, errors: 1, working: 2 });
  });
});

describe("cells", () => {
  it.each([
    [{ totalAiCostUsd: 0.12345 }, "$0.1235"],
    [{ totalAiCostUsd: 0, totalInputTokens: 1200 }, "1200↓ 0↑ tok"],
    [{ total_input_tokens: 5, total_output_tokens: 7 }, "5↓ 7↑ tok"],
    [{ total_ai_cost_usd: 2 }, "$2.0000"],
    [{}, "—"],
  ])("AI usage of %j is %s", (over, text) => {
    expect(aiUsageCell({ ...row({ id: "x" }), ...over })).toBe(text);
  });

  it.each([
    [{ wordCountFinal: 12, wordCountInitial: 10 }, "12"],
    [{ wordCountFinal: 0, wordCountInitial: 10 }, "10"],
    [{ wordCountFinal: null, wordCountInitial: 0 }, "--"],
  ])("words of %j are %s", (over, text) => {
    expect(wordsCell(row({ id: "x", ...over }))).toBe(text);
  });

  it.each([
    [{ fileUrl: "/a/x.mp3", channelFiles: '{"allMixPath":"/m.wav"}' }, "/a/x.mp3"],
    [{ channelFiles: '{"allMixPath":"/m.wav","channelPaths":["/c1.mp3"]}' }, "/m.wav"],
    [{ channelFiles: '{"channelPaths":["/c1.mp3"]}' }, "/c1.mp3"],
    [{ channelFiles: "{broken" }, null],
    // A finished TRM plays its mix; the badge still names the recording.
    [{ sourceFilePath: "/rec/REC4.TRM", fileUrl: "/lib/trm_split/all_mix.mp3" }, "/rec/REC4.TRM"],
    [{ sourceFilePath: "", fileUrl: "/a/x.mp3" }, "/a/x.mp3"],
  ])("source audio of %j is %s", (over, path) => {
    expect(sourceAudioPath(row({ id: "x", ...over }))).toBe(path);
  });

  it("takes the first non-empty text, else the empty text", () => {
    expect(bestText({ llmScrubbed: "", renderedText: "r", fullText: "f" })).toBe("r");
    expect(bestText({ llmScrubbed: null, renderedText: null, fullText: null })).toBe("");
    expect(bestText(null)).toBe("");
  });
});

describe("job events", () => {
  it("keeps the highest percentage of a transcript, whatever the order", () => {
    let map = mergeJobPercent({}, { transcriptId: "t", pct: 80 });
    map = mergeJobPercent(map, { transcriptId: "t", pct: 40 });
    map = mergeJobPercent(map, { transcriptId: "t", pct: Number.NaN });
    map = mergeJobPercent(map, { transcriptId: "u", pct: 140.4 });
    map = mergeJobPercent(map, { pct: 50 });
    expect(map).toEqual({ t: 80, u: 100 });
  });

  it.each([
    ["done", true],
    ["FAILED", false],
    ["cancelled", false],
  ])("an ended job (%s) gives a timing event with success %s, times from the clock when absent", (status, success) => {
    const event = jobTimingEvent({ transcriptId: "t", status: status as never }, 5000);
    expect(event).toEqual({
      kind: "timing.job",
      value: { jobId: "unknown", jobKind: "unknown", queuedAt: 5000, startedAt: 5000, endedAt: 5000, durationMs: 0, success },
    });
  });

  it("uses the job's own times and never gives a negative duration", () => {
    const event = jobTimingEvent(
      { id: "j", kind: "peaks", transcriptId: "t", status: "done", queuedAt: 100, startedAt: 900, endedAt: 400 },
      5000,
    );
    expect(event?.value).toMatchObject({ jobId: "j", jobKind: "peaks", queuedAt: 100, startedAt: 900, endedAt: 400, durationMs: 0 });
    expect(jobTimingEvent({ transcriptId: "t", status: "running" }, 1)).toBeNull();
  });
});

describe("pipeline debug log", () => {
  const running = row({ id: "r", filename: "r.trm", status: "multi-trm-channel-chunker" });
  const empty = { log: {}, fingerprint: {}, jobPercent: {} };

  it("logs a line per visible change, never the same line twice, and forgets ended runs", () => {
    let s = nextDebugState(empty, [running], true, "10:00:00");
    expect(s.log.r).toEqual([
      "[10:00:00] r.trm: [A · Audio cleaning] · Splitting TRM / sources into channels and timed segments · TRM detected — splitting 4 channels into per-track audio + mix (then MP3 where needed)",
    ]);
    expect(nextDebugState(s, [running], true, "10:00:03")).toBe(s);
    s = nextDebugState({ ...s, jobPercent: { r: 1 } }, [running], true, "10:00:00");
    expect(s.log.r).toHaveLength(1); // a new fingerprint, but the same line
    s = nextDebugState({ ...s, jobPercent: { r: 40 } }, [running], true, "10:00:06");
    expect(s.log.r).toHaveLength(2);
    s = nextDebugState(s, [{ ...running, status: "COMPLETED" }], true, "10:00:09");
    expect(s).toEqual(empty);
  });

  it("keeps nothing while the setting is off", () => {
    const on = nextDebugState(empty, [running], true, "10:00:00");
    expect(nextDebugState(on, [running], false, "10:00:01")).toEqual({ log: {}, fingerprint: {}, jobPercent: {} });
  });
});
