// Benchmark (make bench): the standard recipe over a generated 3-hour
// 4-channel TRM-shaped recording, through the real back end (qeb-invoke
// --serve) and the fake AI service answering at once.
//
// Reports the wall time; the time during which neither an ffmpeg/ffprobe child
// of the back end ran nor a chunk was with the AI service (upload, creation,
// the step's 2.5 s poll waits, reads) — the pipeline's own overhead; and the
// back end's peak resident memory. Goals: overhead < 10 % of wall, RSS < 300 MB.

import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, expect, it } from "vitest";
import "../index.ts";
import type { MetadataEvent } from "../engine/types.ts";
import { setPipelineInvoke, type PipelineInvoke } from "../invoke.ts";
import { standardTranscriptionRecipe } from "../recipes/index.ts";
import type { ChunkProgressEntry } from "../steps/whisperx.ts";
import {
  audioLocation,
  makeProjectRoot,
  makeTrmRecording,
  QEB_INVOKE,
  runRecipeLikeDesktop,
  startFakeAiService,
} from "../testing/nativeHarness.ts";
import { FAKE_TOKENS } from "../testing/secrets.ts";
import { startServeInvoke } from "../testing/serveInvoke.ts";

const SECONDS = Number(process.env.QEB_BENCH_SECONDS ?? 3 * 60 * 60);
const AI_COMMANDS = new Set(["upload_file_to_replicate", "create_replicate_prediction", "get_replicate_prediction", "copy_file_to_uploads"]);

type Interval = [number, number];

function unionLength(intervals: Interval[]): number {
  const sorted = intervals.filter(([a, b]) => b > a).sort((x, y) => x[0] - y[0]);
  let total = 0;
  let cur: Interval | null = null;
  for (const iv of sorted) {
    if (!cur || iv[0] > cur[1]) {
      if (cur) total += cur[1] - cur[0];
      cur = [iv[0], iv[1]];
    } else cur[1] = Math.max(cur[1], iv[1]);
  }
  if (cur) total += cur[1] - cur[0];
  return total;
}

function hasChildren(pid: number): boolean {
  try {
    for (const tid of readdirSync(`/proc/${pid}/task`)) {
      if (readFileSync(`/proc/${pid}/task/${tid}/children`, "utf8").trim() !== "") return true;
    }
  } catch {
    /* the process is gone */
  }
  return false;
}

function peakRssMb(pid: number): number {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const kb = Number(/VmHWM:\s+(\d+)/.exec(status)?.[1] ?? 0);
  return kb / 1024;
}

const out = (line: string) => process.stdout.write(`${line}\n`);
const cleanups: Array<() => Promise<unknown>> = [];
afterAll(async () => {
  setPipelineInvoke(null);
  for (const c of cleanups) await c();
});

it(`standard recipe over ${SECONDS} s of 4-channel audio`, async () => {
  const project = makeProjectRoot("bench");
  const recording = join(project.root, "hearing.trm");
  const tiny = join(project.root, "tiny.trm");
  out(`generating ${(SECONDS / 3600).toFixed(2)} h 4-channel recording…`);
  await Promise.all([makeTrmRecording(recording, SECONDS), makeTrmRecording(tiny, 1)]);

  const fake = await startFakeAiService(["--polls", "1"]);
  const serve = startServeInvoke({ binary: QEB_INVOKE, cwd: project.root, env: project.env({ QEB_AI_BASE_URL: fake.baseUrl }) });
  cleanups.push(() => serve.close(), () => fake.stop());

  // Service time: every AI command in flight.
  const aiCalls: Interval[] = [];
  const invoke: PipelineInvoke = async (command, args) => {
    if (!AI_COMMANDS.has(command)) return serve.invoke(command, args);
    const t0 = performance.now();
    try {
      return await serve.invoke(command, args);
    } finally {
      aiCalls.push([t0, performance.now()]);
    }
  };
  setPipelineInvoke(invoke);
  await invoke("update_user_settings", { settings: { replicateToken: FAKE_TOKENS[0], hfToken: FAKE_TOKENS[1] } });
  // The row comes from a tiny import, so its own background jobs end at once and stay out of the figures.
  const transcriptId = (await invoke("process_audio_files", {
    request: { files: [tiny], metadata: { knownSpeakers: [] }, skipTrmBackgroundSplit: true },
  })) as string;
  for (let i = 0; i < 100; i++) {
    const jobs = (await invoke("jobs_status", { transcriptId })) as Array<{ status?: string }>;
    if (jobs.every((j) => j.status !== "running" && j.status !== "queued" && j.status !== "pending")) break;
    await new Promise((r) => setTimeout(r, 100));
  }

  // ffmpeg time: sampled presence of child processes of the back end.
  const ffmpeg: Interval[] = [];
  let since: number | null = null;
  const sampler = setInterval(() => {
    const now = performance.now();
    if (hasChildren(serve.pid)) since ??= now;
    else if (since !== null) {
      ffmpeg.push([since, now]);
      since = null;
    }
  }, 20);

  // Chunk time with the service (upload to final read, poll waits included), from the progress events.
  const chunkStart = new Map<number, number>();
  const chunkSpans: Interval[] = [];
  const onEvent = (e: MetadataEvent) => {
    if (e.kind !== "transcript.chunkProgress") return;
    const now = performance.now();
    for (const entry of e.value as ChunkProgressEntry[]) {
      if (entry.status === "RUNNING" && !chunkStart.has(entry.chunkIndex)) chunkStart.set(entry.chunkIndex, now);
      if ((entry.status === "COMPLETED" || entry.status === "FAILED") && chunkStart.has(entry.chunkIndex)) {
        chunkSpans.push([chunkStart.get(entry.chunkIndex)!, now]);
        chunkStart.set(entry.chunkIndex, Number.POSITIVE_INFINITY);
      }
    }
  };

  const t0 = performance.now();
  const { result, events } = await runRecipeLikeDesktop(standardTranscriptionRecipe, transcriptId, [audioLocation(recording)], onEvent);
  const wall = performance.now() - t0;
  clearInterval(sampler);
  if (since !== null) ffmpeg.push([since, performance.now()]);
  const rss = peakRssMb(serve.pid);

  const ffmpegMs = unionLength(ffmpeg);
  const serviceMs = unionLength([...aiCalls, ...chunkSpans.filter(([, b]) => Number.isFinite(b))]);
  const externalMs = unionLength([...ffmpeg, ...aiCalls, ...chunkSpans]);
  const overheadMs = wall - externalMs;
  const chunks = events.filter((e) => e.kind === "transcript.chunkProgress").at(-1)?.value as ChunkProgressEntry[] | undefined;
  out("== pipeline recipe benchmark (standard recipe, real back end, fake AI service)");
  out(`recording          ${(SECONDS / 3600).toFixed(2)} h, 4 channels, 8 kHz; ${chunks?.length ?? 0} mix chunks`);
  out(`success            ${result.success}${result.error ? ` (${result.error})` : ""}`);
  out(`wall               ${(wall / 1000).toFixed(1)} s`);
  out(`ffmpeg running     ${(ffmpegMs / 1000).toFixed(1)} s`);
  out(`with the service   ${(serviceMs / 1000).toFixed(1)} s (uploads, predictions, 2.5 s poll waits)`);
  out(`outside both       ${(overheadMs / 1000).toFixed(1)} s = ${((overheadMs / wall) * 100).toFixed(1)} % of wall (goal < 10 %)`);
  out(`back end peak RSS  ${rss.toFixed(1)} MB (goal < 300 MB)`);
  out(`step times         ${result.stepResults.map((r) => `${r.stepId}=${(r.executionTime / 1000).toFixed(1)}s`).join(", ")}`);
  expect(result.success).toBe(true);
});
