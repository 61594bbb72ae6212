import { describe, expect, it } from "vitest";
import type { AudioChunkRow } from "@/api/records";
import { aheadUrls, buildChunkTimeline, chunkEndStep, mixChunkOffsetAt } from "./chunkTimeline";

const row = (channelIndex: number, chunkIndex: number, start: number, end: number): AudioChunkRow => ({
  channelIndex,
  chunkIndex,
  filePath: `/c/${channelIndex}_${chunkIndex}.mp3`,
  globalStartSec: start,
  globalEndSec: end,
  durationSec: end - start,
  sourceFile: null,
});

// Mix chunks 10–20 and 25–35 (a gap between), listed out of order; channel 0 alongside.
const rows = [row(-1, 1, 25, 35), row(-1, 0, 10, 20), row(0, 0, 10, 20), row(0, 1, 25, 35)];

describe("chunk timeline", () => {
  const tl = buildChunkTimeline(rows);

  it.each([
    ["before the first chunk", 5, null],
    ["inside the first", 12, { chunkIndex: 0, localTime: 2 }],
    ["in a gap", 22, null],
    ["at a chunk's start", 25, { chunkIndex: 1, localTime: 0 }],
    ["at the last end", 35, { chunkIndex: 1, localTime: 10 }],
    ["past the last end", 99, { chunkIndex: 1, localTime: 10 }],
  ])("the mix %s", (_name, time, expected) => {
    const at = tl.getMixChunkAt(time);
    expect(at && { chunkIndex: at.chunkIndex, localTime: at.localTime }).toEqual(expected);
  });

  it("finds a channel's chunks and the next chunk, the mix as channel −1", () => {
    expect(tl.getChunkAt(30, 0)?.chunk.filePath).toBe("/c/0_1.mp3");
    expect(tl.getChunkAt(30, 3)).toBeNull();
    expect(tl.getNextChunk(-1, 0)?.filePath).toBe("/c/-1_1.mp3");
    expect(tl.getNextChunk(-1, 1)).toBeNull();
    expect(tl.totalDurationSec).toBe(35);
    expect(tl.mixChunks.map((c) => c.chunkIndex)).toEqual([0, 1]);
  });

  it("answers null for everything without rows", () => {
    const empty = buildChunkTimeline(null);
    expect([empty.totalDurationSec, empty.getChunkAt(1, 0), empty.getMixChunkAt(1), empty.getNextChunk(-1, 0)]).toEqual([0, null, null, null]);
    expect(mixChunkOffsetAt(empty, 3)).toBeNull();
  });

  it.each([
    ["before the first chunk", 3, 10],
    ["inside a chunk", 27, 25],
    ["in a gap", 22, 25],
    ["after the end", 50, 25],
  ])("the chunk offset %s", (_name, time, offset) => {
    expect(mixChunkOffsetAt(tl, time)).toBe(offset);
  });

  // The first mix chunk (10–20) ended; its file runs a little past its nominal 10 s (a coded
  // stream's padding), and the playhead's last report stands short of its end (heard, not queued).
  it.each([
    ["heard to its end", { now: 10.016 }, { kind: "next", chunkIndex: 1, playhead: 25 }],
    ["its time settled a little after the end, still ended", { now: 9.9 }, { kind: "next", chunkIndex: 1, playhead: 25 }],
    ["moved back within it meanwhile", { stillEnded: false, now: 4 }, { kind: "playOn" }],
    ["a start over from its end, barely moved", { stillEnded: false, now: 9.9 }, { kind: "next", chunkIndex: 1, playhead: 25 }],
    ["a seek elsewhere loading meanwhile", { superseded: true }, { kind: "none" }],
    ["the last chunk ended", { ended: 1 }, { kind: "stop" }],
  ])("at a chunk's heard end: %s", (_name, o, expected) => {
    const ended = tl.mixChunks[(o as { ended?: number }).ended ?? 0]!;
    const step = chunkEndStep(tl, { superseded: false, stillEnded: true, endedAt: 10.016, now: 10.016, ...o, ended });
    expect(step.kind === "next" ? { kind: step.kind, chunkIndex: step.chunk.chunkIndex, playhead: step.playhead } : step).toEqual(expected);
  });
});

describe("chunk addresses asked for ahead", () => {
  it("asks once for the chunk playing and the one ahead, asks again after a failure, and keeps no more than those two", async () => {
    const asked: string[] = [];
    const urlOf = aheadUrls(async (path) => {
      asked.push(path);
      if (path === "/c/bad") throw new Error("unreadable");
      return `u:${path}`;
    });
    expect(await urlOf("/c/0")).toBe("u:/c/0");
    void urlOf("/c/1");
    expect(await urlOf("/c/1")).toBe("u:/c/1");
    await expect(urlOf("/c/bad")).rejects.toThrow("unreadable");
    await expect(urlOf("/c/bad")).rejects.toThrow("unreadable");
    void urlOf("/c/2");
    await urlOf("/c/1");
    await urlOf("/c/0");
    expect(asked).toEqual(["/c/0", "/c/1", "/c/bad", "/c/bad", "/c/2", "/c/0"]);
  });
});
