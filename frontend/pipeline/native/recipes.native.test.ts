// The built-in recipes through the real back end: qeb-invoke --serve, ffmpeg,
// SQLite, the desktop secret store and the fake AI service over HTTP.

import { existsSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import "../index.ts"; // installs the desktop trace sink: trace lines go to the native log files
import { setPipelineInvoke } from "../invoke.ts";
import { fullContextTranscriptionRecipe, standardTranscriptionRecipe } from "../recipes/index.ts";
import type { WordJson } from "../shapes/types.ts";
import type { ChunkProgressEntry } from "../steps/whisperx.ts";
import {
  audioLocation,
  ffprobeDuration,
  makeProjectRoot,
  makeTrmRecording,
  QEB_INVOKE,
  runRecipeLikeDesktop,
  sqlite,
  startFakeAiService,
  type FakeAiProcess,
  type ProjectRoot,
} from "../testing/nativeHarness.ts";
import { FAKE_TOKENS } from "../testing/secrets.ts";
import { startServeInvoke, type ServeInvoke } from "../testing/serveInvoke.ts";

const RECORDING_SECONDS = 20 * 60 + 5;
// The other runs check labels and failures, not chunking: a short recording keeps
// the suite quick (the channel split encodes every channel at ~100× real time).
const SHORT_SECONDS = 200;

interface Session {
  project: ProjectRoot;
  fake: FakeAiProcess;
  serve: ServeInvoke;
  transcriptId: string;
}

let recording = "";
let short = "";
const sessions: Session[] = [];

beforeAll(async () => {
  const shared = makeProjectRoot("recording");
  recording = join(shared.root, "hearing.trm");
  short = join(shared.root, "short.trm");
  await Promise.all([makeTrmRecording(recording, RECORDING_SECONDS), makeTrmRecording(short, SHORT_SECONDS)]);
});

afterAll(async () => {
  setPipelineInvoke(null);
  for (const s of sessions) {
    await s.serve.close();
    await s.fake.stop();
  }
  // Nothing stored or logged by any session carries a token.
  for (const s of sessions) {
    const texts = [filesUnder(join(s.project.home)).filter((f) => f.endsWith(".log")).map((f) => readFileSync(f, "utf8")).join("\n")];
    texts.push(await sqlite(s.project.root, "select coalesce(raw_json,'') || coalesce(error_message,'') || coalesce(step_results,'') || coalesce(usage_events,'') from simple_transcripts"));
    for (const [i, token] of FAKE_TOKENS.entries()) {
      expect(texts.some((t) => t.includes(token)), `token #${i} stored or logged`).toBe(false);
    }
  }
});

function filesUnder(dir: string): string[] {
  if (!existsSync(dir)) return [];
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name);
    return statSync(p).isDirectory() ? filesUnder(p) : [p];
  });
}

async function session(label: string, file: string, fakeFlags: string[] = []): Promise<Session> {
  const project = makeProjectRoot(label);
  const fake = await startFakeAiService(fakeFlags);
  const serve = startServeInvoke({ binary: QEB_INVOKE, cwd: project.root, env: project.env({ QEB_AI_BASE_URL: fake.baseUrl }) });
  setPipelineInvoke(serve.invoke);
  await serve.invoke("update_user_settings", { settings: { replicateToken: FAKE_TOKENS[0], hfToken: FAKE_TOKENS[1] } });
  const transcriptId = (await serve.invoke("process_audio_files", {
    request: { files: [file], metadata: { knownSpeakers: [] }, skipTrmBackgroundSplit: true },
  })) as string;
  const s = { project, fake, serve, transcriptId };
  sessions.push(s);
  return s;
}

describe("built-in recipes against the real back end", () => {
  it("standard: 900-second chunk files, channel speakers, all chunks and the transcript COMPLETED", async () => {
    const s = await session("standard", recording);
    const { result } = await runRecipeLikeDesktop(standardTranscriptionRecipe, s.transcriptId, [audioLocation(recording)]);
    expect(result.error).toBeUndefined();
    expect(result.success).toBe(true);

    const chunks = (await s.serve.invoke("get_audio_chunks", { transcriptId: s.transcriptId })) as Array<Record<string, unknown>>;
    // 20 min 5 s: two chunks per list (mix and four channels).
    expect(chunks).toHaveLength(10);
    for (const list of [-1, 0, 1, 2, 3]) {
      const rows = chunks.filter((c) => c.channelIndex === list).sort((a, b) => Number(a.chunkIndex) - Number(b.chunkIndex));
      expect(rows).toHaveLength(2);
      const durations = await Promise.all(rows.map((r) => ffprobeDuration(String(r.filePath))));
      expect(durations[0]).toBeGreaterThan(899);
      expect(durations[0]).toBeLessThan(901);
      expect(durations[1]).toBeGreaterThan(300);
      expect(durations[1]).toBeLessThan(310);
      expect(rows.map((r) => [r.globalStartSec, r.globalEndSec])).toEqual([[0, 900], [900, RECORDING_SECONDS]]);
    }

    const [status, rawJson, progress] = (
      await sqlite(s.project.root, `select status, raw_json, chunk_progress from simple_transcripts where id='${s.transcriptId}'`)
    ).split("|");
    expect(status).toBe("COMPLETED");
    const words = JSON.parse(rawJson) as WordJson[];
    expect(words.length).toBeGreaterThan(0);
    expect(words.every((w) => /^CHANNEL_[0-3]$/.test(String(w.speaker)))).toBe(true);
    // The recording's speakers take turns every 10 s, so more than one channel wins.
    expect(new Set(words.map((w) => w.speaker)).size).toBeGreaterThan(1);
    const entries = JSON.parse(progress) as ChunkProgressEntry[];
    expect(entries.map((e) => e.status)).toEqual(["COMPLETED", "COMPLETED"]);
    expect(await sqlite(s.project.root, `select length(channel_volume_data) > 2 from simple_transcripts where id='${s.transcriptId}'`)).toBe("1");
  });

  it("full context: the service's own speaker labels are kept", async () => {
    const s = await session("full", short);
    const { result } = await runRecipeLikeDesktop(fullContextTranscriptionRecipe, s.transcriptId, [audioLocation(short)]);
    expect(result.success).toBe(true);
    const rawJson = await sqlite(s.project.root, `select raw_json from simple_transcripts where id='${s.transcriptId}'`);
    const speakers = new Set((JSON.parse(rawJson) as WordJson[]).map((w) => w.speaker));
    expect([...speakers].every((sp) => /^SPEAKER_\d+$/.test(String(sp)))).toBe(true);
    expect(speakers.size).toBeGreaterThan(1);
  });

  it("a service refusing every prediction with 401 fails the run with its text; nothing is COMPLETED", async () => {
    const s = await session("refused", short, ["--fail-predictions", "401"]);
    const { result } = await runRecipeLikeDesktop(standardTranscriptionRecipe, s.transcriptId, [audioLocation(short)]);
    expect(result.success).toBe(false);
    expect(result.error).toContain("Replicate API error: 401 Unauthorized");
    expect(result.error).toContain("Invalid token.");
    const [status, error, progress] = (
      await sqlite(s.project.root, `select status, error_message, chunk_progress from simple_transcripts where id='${s.transcriptId}'`)
    ).split("|");
    expect(status).not.toBe("COMPLETED");
    expect(error).toContain("401 Unauthorized");
    expect((JSON.parse(progress) as ChunkProgressEntry[]).every((e) => e.status === "FAILED")).toBe(true);
    // The cut chunks stay stored for a later run.
    expect(await sqlite(s.project.root, `select count(*) from audio_chunks where transcriptId='${s.transcriptId}'`)).toBe("5");
  });

  it("a zero-length recording fails the run at the chunker with ffprobe's text", async () => {
    const s = await session("empty", short);
    const empty = join(s.project.root, "empty.trm");
    writeFileSync(empty, "");
    const { result } = await runRecipeLikeDesktop(standardTranscriptionRecipe, s.transcriptId, [audioLocation(empty)]);
    expect(result.success).toBe(false);
    expect(result.stepResults.map((r) => [r.stepId, r.success])).toEqual([["multi-trm-channel-chunker", false]]);
    expect(result.error).toContain("empty.trm");
    expect(await sqlite(s.project.root, `select status from simple_transcripts where id='${s.transcriptId}'`)).toBe("ERROR");
    expect(await s.serve.invoke("get_audio_chunks", { transcriptId: s.transcriptId })).toEqual([]);
  });
});
