import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { WHISPERX_MODEL_NAME } from "../config.ts";
import { QEB_EMIT_METADATA_KEY, type MetadataEvent } from "../engine/types.ts";
import { setPipelineInvoke } from "../invoke.ts";
import { createStepInput } from "../shapes/envelopes.ts";
import type { AudioLocation } from "../shapes/types.ts";
import { allConsoleCalls, consoleLines, consoleText } from "../testing/console.ts";
import { installFakeBackend, type FakeBackend } from "../testing/fakeBackend.ts";
import { FAKE_TOKENS } from "../testing/secrets.ts";
import { setUsageTraceSink } from "../usage/trace.ts";
import {
  buildWords,
  isTransientFailure,
  WhisperXTranscriptionChunkedStep,
  WhisperXTranscriptionStep,
  type ChunkProgressEntry,
} from "./whisperx.ts";

const loc = (filePath: string, metadata?: Record<string, unknown>): AudioLocation => ({
  filePath,
  fileName: filePath.split("/").pop()!,
  fileSize: 1,
  format: "mp3",
  metadata,
});

const traceLines: string[] = [];
beforeEach(() => {
  vi.useFakeTimers();
  setUsageTraceSink((line) => void traceLines.push(line));
});
afterEach(() => {
  vi.useRealTimers();
  setPipelineInvoke(null);
  setUsageTraceSink(null);
});

async function settle<T>(p: Promise<T>): Promise<T> {
  let done = false;
  p.finally(() => (done = true)).catch(() => {});
  while (!done) await vi.advanceTimersByTimeAsync(500);
  return p;
}

describe("buildWords", () => {
  it("shares a segment's span evenly when it has no word items", () => {
    const words = buildWords({ segments: [{ start: 10, end: 12, text: " may it  please the court ", speaker: "S1" }] }, { offset: 0, missingEndIsStart: true });
    expect(words.map((w) => w.word)).toEqual(["may", "it", "please", "the", "court"]);
    words.forEach((w, i) => {
      expect(w.start).toBeCloseTo(10 + i * 0.4, 9);
      expect(w.end - w.start).toBeCloseTo(0.4, 9);
    });
    expect(words[4].end).toBe(12);
    expect(words[0]).toMatchObject({ speaker: "S1", punctuation: "", isFiller: false, isCorrected: false, tokenOrigin: "whisperx" });
    expect(words[0]).not.toHaveProperty("confidence");
  });

  it.each([
    ["score stands in for confidence", { word: "yes", start: 1, end: 2, score: 0.87 }, { confidence: 0.87 }],
    ["confidence wins over score", { word: "yes", start: 1, end: 2, confidence: 0.5, score: 0.9 }, { confidence: 0.5 }],
    ["missing end takes the segment's", { text: " yes ", start: 1 }, { word: "yes", end: 5 }],
    ["item speaker wins over the segment's", { word: "yes", start: 1, end: 2, speaker: "B" }, { speaker: "B" }],
  ])("word items: %s", (_label, item, expected) => {
    const [w] = buildWords({ segments: [{ start: 0, end: 5, speaker: "A", words: [item] }] }, { offset: 0, missingEndIsStart: true });
    expect(w).toMatchObject(expected);
  });

  it("labels by channel, shifts by the offset, sorts stably and skips empty text", () => {
    const output = {
      segments: [
        { start: 5, end: 6, text: "late", speaker: "SPEAKER_01" },
        { start: 1, end: 2, words: [{ word: "a", start: 1, end: 1.5 }, { word: "  " }, { word: "b", start: 1, end: 2 }] },
        { start: 3, text: "   " },
      ],
    };
    const words = buildWords(output, { offset: 900, channelIndex: 2, missingEndIsStart: false });
    expect(words.map((w) => [w.word, w.start, w.speaker, w.channel])).toEqual([
      ["a", 901, "CHANNEL_2", 2],
      ["b", 901, "CHANNEL_2", 2],
      ["late", 905, "CHANNEL_2", 2],
    ]);
    // The plain step ends a segment without `end` at its start.
    expect(buildWords({ segments: [{ start: 3, text: "x" }] }, { offset: 0, missingEndIsStart: true })[0].end).toBe(3);
    expect(buildWords(null, { offset: 0, missingEndIsStart: true })).toEqual([]);
  });

  it.each([
    ["Replicate API error: 503 Service Unavailable - busy", true],
    ["HTTP error: network error: connection reset (ECONNRESET)", true],
    ["HTTP error: operation timed out", true],
    ["Replicate API error: 401 Unauthorized - bad token", false],
    ["Invalid JSON: expected value", false],
  ])("transient failure %s → %s", (message, transient) => {
    expect(isTransientFailure(message)).toBe(transient);
  });
});

describe("WhisperXTranscriptionStep", () => {
  it("uploads a copy, creates and polls one prediction and attaches its usage row", async () => {
    const be = installFakeBackend({ "/in/a.mp3": { duration: 125, channels: 1 } });
    be.files.set("/a.mp3", { duration: 125, channels: 1 });
    const step = new WhisperXTranscriptionStep({ id: "adhoc_whisperx-transcription_1" });
    const out = await settle(step.run(createStepInput({ ...loc("/in/a.mp3"), duration: 125 }, { executionId: "t1" })));
    expect(out.success).toBe(true);
    expect(out.cost).toBe(0.01);
    expect(be.fake.callsOf("copy_file_to_uploads")).toEqual([{ sourcePath: "/in/a.mp3" }]);
    const create = be.fake.callsOf("create_replicate_prediction")[0];
    expect(create).toMatchObject({ webhookUrl: null, prompt: "", caseMetadata: null, apiToken: FAKE_TOKENS[0], hfToken: FAKE_TOKENS[1] });
    const row = out.metadata?.aiUsage as Record<string, unknown>;
    expect(row).toMatchObject({
      kind: "ASR",
      provider: "replicate",
      model: WHISPERX_MODEL_NAME,
      idempotencyKey: "asr:t1:adhoc_whisperx-transcription_1:pred0",
      stepIdSnapshot: "adhoc_whisperx-transcription_1",
      stepOrder: null,
      usageStage: null,
      audioSecondsBilled: 125,
      externalRequestId: "req-pred0",
      providerStatus: "succeeded",
      sourceDevice: "desktop",
    });
    expect(row.costUsd).toBeCloseTo(12.5 * 0.000975, 9);
    expect(WHISPERX_MODEL_NAME).toContain("whisperx");
    expect(out.metadata).toMatchObject({ inputFile: "a.mp3", localPath: "/uploads/a.mp3", predictionId: "pred0", wordCount: 9 });
    expect(traceLines.some((l) => l.includes("whisperx_step") && l.includes("prediction=pred0"))).toBe(true);
  });

  it.each([
    ["no token", { replicateToken: "" }, "Replicate token not configured in settings\n"],
    ["a prediction that fails", { status: "failed" }, "prediction failed\n"],
  ])("fails with %s and an empty word list", async (_label, change, errorStart) => {
    const be = installFakeBackend({ "/in/a.mp3": { duration: 10, channels: 1 } });
    if ("replicateToken" in change) be.fake.on("get_user_settings", () => ({ replicateToken: "", hfToken: null }));
    else be.fake.on("get_replicate_prediction", () => ({ id: "pred0", status: "failed", error: "CUDA out of memory" }));
    const out = await settle(new WhisperXTranscriptionStep().run(createStepInput(loc("/in/a.mp3"), { executionId: "t1" })));
    expect(out.success).toBe(false);
    expect(out.error!.startsWith(errorStart)).toBe(true);
    expect(out.data).toEqual([]);
    expect(out.metadata).toEqual({ inputFile: "a.mp3", failed: true, localPath: "/in/a.mp3" });
  });

  it("retries a transient creation failure after 2 s and 4 s, and fails at once on 401", async () => {
    const be = installFakeBackend({ "/in/a.mp3": { duration: 10, channels: 1 } });
    const failures = ["Replicate API error: 503 Service Unavailable - ", "Replicate API error: 503 Service Unavailable - "];
    be.createFailure = (n) => failures[n];
    const waits: number[] = [];
    const realSetTimeout = globalThis.setTimeout;
    const spy = vi.spyOn(globalThis, "setTimeout").mockImplementation(((fn: () => void, ms?: number) => {
      if ((ms ?? 0) >= 1000) waits.push(ms!);
      return realSetTimeout(fn, ms);
    }) as typeof setTimeout);
    const out = await settle(new WhisperXTranscriptionStep().run(createStepInput(loc("/in/a.mp3"), { executionId: "t1" })));
    spy.mockRestore();
    expect(out.success).toBe(true);
    expect(waits.slice(0, 2)).toEqual([2000, 4000]);
    expect(consoleLines("warn")).toEqual([
      "[WhisperX Transcription] create_replicate_prediction transient failure (attempt 1/3), retrying in 2000ms",
      "[WhisperX Transcription] create_replicate_prediction transient failure (attempt 2/3), retrying in 4000ms",
    ]);

    be.createFailure = () => "Replicate API error: 401 Unauthorized - {\"detail\":\"Invalid token.\"}";
    const before = be.fake.callsOf("create_replicate_prediction").length;
    const failed = await settle(new WhisperXTranscriptionStep().run(createStepInput(loc("/in/a.mp3"), { executionId: "t1" })));
    expect(failed.error).toBe("Replicate API error: 401 Unauthorized - {\"detail\":\"Invalid token.\"}\n");
    expect(be.fake.callsOf("create_replicate_prediction").length - before).toBe(1);
  });
});

describe("WhisperXTranscriptionChunkedStep", () => {
  function chunked(be: FakeBackend, total: number, n: number) {
    const paths = Array.from({ length: n }, (_, i) => `/chunks/mix_${String(i).padStart(3, "0")}.mp3`);
    paths.forEach((p, i) => be.files.set(p, { duration: Math.min(900, total - i * 900), channels: 1 }));
    return paths;
  }

  it("transcribes pre-cut chunks two at a time onto the recording's timeline, keeping the chunk files", async () => {
    const be = installFakeBackend();
    be.fake.on("get_user_settings", () => ({ replicateToken: FAKE_TOKENS[0], hfToken: FAKE_TOKENS[1], segmentSeconds: 600 }));
    const paths = chunked(be, 2000, 3);
    const events: MetadataEvent[] = [];
    const step = new WhisperXTranscriptionChunkedStep({ segmentSeconds: 900, concurrency: 2, id: "adhoc_whisperx-transcription_1" });
    const input = createStepInput(loc(paths[0]), {
      executionId: "t1",
      metadata: { mixChunkPaths: paths, totalDurationSec: 2000, [QEB_EMIT_METADATA_KEY]: (e: MetadataEvent) => events.push(e) },
    });
    const out = await settle(step.run(input));
    expect(out.success).toBe(true);
    expect(be.fake.callsOf("segment_audio_file")).toHaveLength(0);
    expect(be.chunks.max).toBe(2);
    expect(be.deleted).toEqual([]);

    const last = events.at(-1)!.value as ChunkProgressEntry[];
    expect(last.map((e) => [e.startSec, e.endSec, e.status])).toEqual([
      [0, 900, "COMPLETED"],
      [900, 1800, "COMPLETED"],
      [1800, 2000, "COMPLETED"],
    ]);
    expect(events.every((e) => e.kind === "transcript.chunkProgress" && (e.value as unknown[]).length === 3)).toBe(true);
    // Every status change reports: PENDING list, then RUNNING and COMPLETED per chunk.
    expect(events).toHaveLength(1 + 3 * 2);

    const words = out.data;
    // The fake service puts a 3-word segment every 60 s of a chunk: 15 + 15 + 4 segments.
    expect(words).toHaveLength(34 * 3);
    expect(words.filter((w) => w.start >= 1800)).toHaveLength(12);
    expect(words.map((w) => w.start)).toEqual([...words.map((w) => w.start)].sort((a, b) => a - b));
    expect(out.metadata).toMatchObject({ durationSec: 2000, segmentSeconds: 900, chunkCount: 3 });

    const rows = out.metadata?.aiUsage as Array<Record<string, any>>;
    expect(rows).toHaveLength(6);
    for (let c = 0; c < 3; c++) {
      const pair = rows.filter((r) => r.stepOrder === c);
      expect(pair).toHaveLength(2);
      expect(pair[0].id).toBe(pair[1].id);
      expect(pair[0].idempotencyKey).toBe(pair[1].idempotencyKey);
      expect(pair[0].costUsd).toBeNull();
      expect(Object.keys(pair[0].metadata).sort()).toEqual(["chunkIndex", "predictionId", "replicate"]);
      expect(pair[1].costUsd).toBeCloseTo(12.5 * 0.000975, 9);
      expect(pair[1]).toMatchObject({ usageStage: "audio-to-text", stepIdSnapshot: "adhoc_whisperx-transcription_1" });
    }
    expect(rows.find((r) => r.stepOrder === 2)!.audioSecondsBilled).toBe(200);
  });

  it("cuts a single file itself (probe duration as text), deletes its own segments and reports without an emit function", async () => {
    const be = installFakeBackend({ "/in/long.mp3": { duration: 2000, channels: 1 } });
    be.fake.on("get_user_settings", () => ({ replicateToken: FAKE_TOKENS[0], hfToken: null, segmentSeconds: 900 }));
    const out = await settle(new WhisperXTranscriptionChunkedStep().run(createStepInput(loc("/in/long.mp3"), { executionId: "t1" })));
    expect(out.success).toBe(true);
    expect(be.fake.callsOf("segment_audio_file")).toEqual([{ filePath: "/in/long.mp3", segmentSeconds: 900, transcriptId: "t1" }]);
    expect(be.deleted).toHaveLength(3);
    const stored = JSON.parse(be.rows.get("t1")!.chunkProgress as string) as ChunkProgressEntry[];
    expect(stored.map((e) => [e.startSec, e.endSec, e.status])).toEqual([
      [0, 900, "COMPLETED"],
      [900, 1800, "COMPLETED"],
      [1800, 2000, "COMPLETED"],
    ]);
    expect(be.fake.callsOf("create_replicate_prediction")[0].hfToken).toBe("");
  });

  it("hands over to the plain step when chunking is off and nothing was pre-cut", async () => {
    const be = installFakeBackend({ "/in/a.mp3": { duration: 10, channels: 1 } });
    be.fake.on("get_user_settings", () => ({ replicateToken: FAKE_TOKENS[0], hfToken: "", enableChunking: false }));
    const out = await settle(new WhisperXTranscriptionChunkedStep().run(createStepInput(loc("/in/a.mp3"), { executionId: "t1" })));
    expect(out.success).toBe(true);
    expect(be.fake.callsOf("copy_file_to_uploads")).toHaveLength(1);
  });

  it("goes on past a failed chunk, but fails the step when no chunk succeeded", async () => {
    const be = installFakeBackend();
    const paths = chunked(be, 1800, 2);
    be.createFailure = (n) => (n === 0 ? "Replicate API error: 422 Unprocessable Entity - bad audio" : undefined);
    const meta = { mixChunkPaths: paths, totalDurationSec: 1800 };
    const step = new WhisperXTranscriptionChunkedStep({ segmentSeconds: 900 });
    const partly = await settle(step.run(createStepInput(loc(paths[0]), { executionId: "t1", metadata: meta })));
    expect(partly.success).toBe(true);
    expect(partly.data.length).toBeGreaterThan(0);
    const progress = JSON.parse(be.rows.get("t1")!.chunkProgress as string) as ChunkProgressEntry[];
    expect(progress.map((e) => e.status).sort()).toEqual(["COMPLETED", "FAILED"]);

    be.createFailure = () => "Replicate API error: 401 Unauthorized - {\"detail\":\"Invalid token.\"}";
    const none = await settle(step.run(createStepInput(loc(paths[0]), { executionId: "t1", metadata: meta })));
    expect(none.success).toBe(false);
    expect(none.error).toBe(
      "Transcription failed for all 2 chunk(s): Replicate API error: 401 Unauthorized - {\"detail\":\"Invalid token.\"}",
    );
    expect(none.data).toEqual([]);
    const after = JSON.parse(be.rows.get("t1")!.chunkProgress as string) as ChunkProgressEntry[];
    expect(after.every((e) => e.status === "FAILED")).toBe(true);
  });

  it.each([
    ["a server error", "Replicate API error: 500 Internal Server Error - "],
    ["a garbage reply", "Invalid JSON: expected value at line 1 column 1"],
  ])("fails the step on %s at every chunk, keeping the service's text", async (_label, failure) => {
    const be = installFakeBackend();
    const paths = chunked(be, 900, 1);
    be.createFailure = () => failure;
    const out = await settle(
      new WhisperXTranscriptionChunkedStep({ segmentSeconds: 900 }).run(
        createStepInput(loc(paths[0]), { executionId: "t1", metadata: { mixChunkPaths: paths } }),
      ),
    );
    expect(out).toMatchObject({ success: false, error: `Transcription failed for all 1 chunk(s): ${failure}` });
    expect(be.fake.callsOf("create_replicate_prediction")).toHaveLength(1);
  });

  it("fails a chunk whose prediction never finishes instead of waiting forever", async () => {
    const be = installFakeBackend();
    const paths = chunked(be, 900, 1);
    be.processingPolls = Number.POSITIVE_INFINITY;
    const step = new WhisperXTranscriptionChunkedStep({ segmentSeconds: 900, predictionTimeoutMs: 60_000 });
    const out = await settle(step.run(createStepInput(loc(paths[0]), { executionId: "t1", metadata: { mixChunkPaths: paths } })));
    expect(out.success).toBe(false);
    expect(out.error).toBe("Transcription failed for all 1 chunk(s): prediction timed out after 1 minutes (status processing)");
  });

  it.each([
    ["probe", "ffprobe_audio"],
    ["segmenting", "segment_audio_file"],
  ])("fails with the command's text when the %s fails", async (_label, command) => {
    const be = installFakeBackend({ "/in/a.mp3": { duration: 100, channels: 1 } });
    be.fake.on(command, () => {
      throw `${command} exploded`;
    });
    const out = await settle(new WhisperXTranscriptionChunkedStep().run(createStepInput(loc("/in/a.mp3"), { executionId: "t1" })));
    expect(out).toMatchObject({ success: false, error: `${command} exploded`, data: [] });
  });
});

describe("what reaches the console and the traces", () => {
  it("keeps tokens out of a creation error that echoes the request", async () => {
    const be = installFakeBackend();
    const paths = chunked2(be);
    be.createFailure = () => `Replicate API error: 422 Unprocessable Entity - {"input":{"huggingface_access_token":"${FAKE_TOKENS[1]}"}}`;
    const out = await settle(
      new WhisperXTranscriptionChunkedStep({ segmentSeconds: 900 }).run(
        createStepInput(loc(paths[0]), { executionId: "t1", metadata: { mixChunkPaths: paths } }),
      ),
    );
    expect(out.error).toBe(
      'Transcription failed for all 1 chunk(s): Replicate API error: 422 Unprocessable Entity - {"input":{"huggingface_access_token":"[redacted]"}}',
    );
  });


  it("never carries a token or a service reply's echoed input", async () => {
    const be = installFakeBackend();
    const paths = chunked2(be);
    // A service that echoes its input, tokens included, in every field it can.
    const echo = { huggingface_access_token: FAKE_TOKENS[1], note: FAKE_TOKENS[0] };
    const original = be.fake.handlerOf("get_replicate_prediction")!;
    be.fake.on("get_replicate_prediction", async (args, call) => {
      const reply = (await original(args, call)) as Record<string, unknown>;
      return { ...reply, input: echo, metrics: { predict_time: 3, echo }, usage: { ...echo, total_cost: 0.5 }, logs: FAKE_TOKENS.join(" ") };
    });
    const out = await settle(
      new WhisperXTranscriptionChunkedStep({ segmentSeconds: 900 }).run(
        createStepInput(loc(paths[0]), { executionId: "t1", metadata: { mixChunkPaths: paths, totalDurationSec: 100 } }),
      ),
    );
    expect(out.success).toBe(true);
    const rows = out.metadata?.aiUsage as Array<Record<string, any>>;
    expect(rows[1].costUsd).toBe(0.5);
    const text = consoleText(allConsoleCalls()) + traceLines.join("\n") + JSON.stringify(out);
    for (const token of FAKE_TOKENS) expect(text.includes(token)).toBe(false);
  });
});

function chunked2(be: FakeBackend): string[] {
  be.files.set("/chunks/m_000.mp3", { duration: 100, channels: 1 });
  return ["/chunks/m_000.mp3"];
}
