// An in-memory back end behind a fake invoke: every command the built-in
// recipes call, over "files" that exist only as records (duration, channel
// count, a level per second). It counts what runs at once so tests can check
// the pipeline's concurrency caps.

import type { FakeInvoke } from "./fakeInvoke.ts";
import { installFakeInvoke } from "./fakeInvoke.ts";

export interface FakeFile {
  duration: number;
  channels: number;
  /** Level (0..1) of the file at second t; default a quiet 0.01. */
  level?: (t: number) => number;
}

export interface InFlight {
  now: number;
  max: number;
}

export interface FakeBackend {
  fake: FakeInvoke;
  files: Map<string, FakeFile>;
  rows: Map<string, Record<string, unknown>>;
  savedChunks: Map<string, Array<Record<string, unknown>>>;
  deleted: string[];
  probes: InFlight;
  splits: InFlight;
  chunks: InFlight;
  /** Prediction replies: a creation failure text for the n-th creation (from 0), or undefined. */
  createFailure: (n: number) => string | undefined;
  /** Speaker label the fake service gives words of a file. */
  serviceSpeaker: string;
  /** Polls answered "processing" before "succeeded". */
  processingPolls: number;
}

function track(c: InFlight, delta: number): void {
  c.now += delta;
  if (c.now > c.max) c.max = c.now;
}

const turn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

function base(path: string): string {
  return path.split("/").pop() ?? path;
}

function stem(path: string): string {
  const b = base(path);
  const dot = b.lastIndexOf(".");
  return dot > 0 ? b.slice(0, dot) : b;
}

export function installFakeBackend(files: Record<string, FakeFile> = {}): FakeBackend {
  const fake = installFakeInvoke();
  const be: FakeBackend = {
    fake,
    files: new Map(Object.entries(files)),
    rows: new Map(),
    savedChunks: new Map(),
    deleted: [],
    probes: { now: 0, max: 0 },
    splits: { now: 0, max: 0 },
    chunks: { now: 0, max: 0 },
    createFailure: () => undefined,
    serviceSpeaker: "SPEAKER_00",
    processingPolls: 1,
  };
  const fileOf = (path: unknown): FakeFile => {
    const f = be.files.get(String(path));
    if (!f) throw `No such file or directory: ${String(path)}`;
    return f;
  };
  const row = (id: unknown) => {
    const key = String(id);
    let r = be.rows.get(key);
    if (!r) be.rows.set(key, (r = { id: key }));
    return r;
  };

  fake.on("ffprobe_audio", async (a) => {
    track(be.probes, 1);
    try {
      await turn();
      const f = fileOf(a.filePath);
      if (f.duration <= 0) throw `ffprobe failed: ${String(a.filePath)}: Invalid data found when processing input`;
      return { format: { duration: f.duration.toFixed(6) }, streams: [{ channels: f.channels }] };
    } finally {
      track(be.probes, -1);
    }
  });
  fake.on("split_audio_channels", async (a) => {
    track(be.splits, 1);
    try {
      await turn();
      await turn();
      const f = fileOf(a.filePath);
      const dir = `/split/${stem(String(a.filePath))}`;
      const all = `${dir}/all_mix.mp3`;
      be.files.set(all, { duration: f.duration, channels: 1, level: f.level });
      const channels: string[] = [];
      for (let k = 0; k < f.channels; k++) {
        const p = `${dir}/ch${k + 1}.mp3`;
        be.files.set(p, { duration: f.duration, channels: 1, level: f.level });
        channels.push(p);
      }
      return { all, channels, dir, channelWavs: [], channelLayout: "4.0", channelAnalysis: [], primaryChannel: 1 };
    } finally {
      track(be.splits, -1);
    }
  });
  let joins = 0;
  fake.on("concatenate_audio_files", async (a) => {
    await turn();
    const parts = (a.filePaths as string[]).map((p) => ({ f: fileOf(p) }));
    const path = `/joined/join_${joins++}.mp3`;
    const offsets: number[] = [];
    let total = 0;
    for (const p of parts) {
      offsets.push(total);
      total += p.f.duration;
    }
    be.files.set(path, {
      duration: total,
      channels: 1,
      level: (t) => {
        for (let i = parts.length - 1; i >= 0; i--) if (t >= offsets[i]) return parts[i].f.level?.(t - offsets[i]) ?? 0.01;
        return 0.01;
      },
    });
    return { file_path: path };
  });
  fake.on("segment_audio_file", async (a) => {
    await turn();
    const f = fileOf(a.filePath);
    const seg = Number(a.segmentSeconds);
    const files: string[] = [];
    for (let i = 0, start = 0; start < f.duration; i++, start += seg) {
      const p = `/chunks/${stem(String(a.filePath))}_${String(i).padStart(3, "0")}.mp3`;
      const s0 = start;
      be.files.set(p, { duration: Math.min(seg, f.duration - start), channels: 1, level: (t) => f.level?.(s0 + t) ?? 0.01 });
      files.push(p);
    }
    return { files };
  });
  fake.on("save_audio_chunks", (a) => {
    be.savedChunks.set(String(a.transcriptId), a.chunks as Array<Record<string, unknown>>);
    return null;
  });
  fake.on("compute_waveform_peaks_for_channel", async (a) => {
    await turn();
    const f = fileOf(a.filePath);
    const bins = Number(a.maxBins ?? 200);
    const max: number[] = [];
    const min: number[] = [];
    for (let i = 0; i < bins; i++) {
      const v = f.level?.(((i + 0.5) / bins) * f.duration) ?? 0.01;
      max.push(v);
      min.push(-v);
    }
    return { bins, duration: f.duration, min, max };
  });

  // AI service.
  const uploads = new Map<string, string>();
  const predictions = new Map<string, { file: string; polls: number; finals: number }>();
  let created = 0;
  fake.on("copy_file_to_uploads", (a) => `/uploads/${base(String(a.sourcePath))}`);
  fake.on("upload_file_to_replicate", async (a) => {
    const path = String(a.filePath);
    if (!path.startsWith("/uploads/")) fileOf(path);
    track(be.chunks, 1);
    await turn();
    const url = `https://fake.invalid/files/${uploads.size}`;
    uploads.set(url, path);
    return url;
  });
  fake.on("create_replicate_prediction", async (a) => {
    await turn();
    const n = created++;
    const failure = be.createFailure(n);
    if (failure) {
      if (!failure.includes("50")) track(be.chunks, -1);
      throw failure;
    }
    const id = `pred${n}`;
    predictions.set(id, { file: uploads.get(String(a.audioUrl)) ?? "", polls: 0, finals: 0 });
    return { id, status: "starting", output: null, error: null, metrics: null, usage: null, createdAt: "2026-01-01T00:00:00+00:00", startedAt: null, completedAt: null, requestId: `req-${id}` };
  });
  fake.on("get_replicate_prediction", async (a) => {
    await turn();
    const id = String(a.predictionId);
    const p = predictions.get(id);
    if (!p) throw `Prediction fetch failed: 404 Not Found - `;
    p.polls += 1;
    if (p.polls <= be.processingPolls) {
      return { id, status: "processing", output: null, error: null, metrics: null, usage: null, createdAt: null, startedAt: null, completedAt: null, requestId: null };
    }
    p.finals += 1;
    if (p.finals === 2) track(be.chunks, -1);
    const f = be.files.get(p.file) ?? be.files.get(`/${base(p.file)}`);
    const d = f?.duration ?? 10;
    const segments = [];
    for (let t = 0; t + 2 <= d; t += 60) {
      segments.push({ start: t, end: t + 2, text: "may it please", speaker: be.serviceSpeaker });
    }
    return {
      id,
      status: "succeeded",
      output: { segments },
      error: null,
      metrics: { predict_time: 12.5 },
      usage: null,
      createdAt: "2026-01-01T00:00:00+00:00",
      startedAt: "2026-01-01T00:00:01+00:00",
      completedAt: "2026-01-01T00:00:13+00:00",
      requestId: `req-${id}`,
    };
  });
  fake.on("delete_file", (a) => {
    be.deleted.push(String(a.path));
    return null;
  });

  // Transcript row.
  fake.on("get_transcript", (a) => (be.rows.has(String(a.id)) ? { ...be.rows.get(String(a.id)) } : null));
  for (const [command, key] of [
    ["update_transcript_channel_volume_data", "channelVolumeData"],
    ["update_transcript_overtalk_regions", "overtalkRegions"],
    ["update_transcript_chunk_progress", "chunkProgress"],
    ["update_transcript_step_results", "stepResults"],
    ["update_transcript_file_url", "fileUrl"],
    ["update_transcript_status", "status"],
    ["update_transcript_match_percent", "matchPercent"],
  ] as const) {
    fake.on(command, (a) => {
      row(a.id)[key] = a[key];
      return null;
    });
  }
  fake.on("update_transcript_data", (a) => {
    Object.assign(row(a.id), { fullText: a.fullText, rawJson: a.rawJson, renderedText: a.renderedText });
    return null;
  });
  fake.on("update_transcript_word_counts", (a) => {
    Object.assign(row(a.id), { initialWordCount: a.initial, finalWordCount: a.finalCount });
    return null;
  });
  return be;
}
