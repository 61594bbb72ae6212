// @vitest-environment node
// The subtitle files the export menu saves are read by a real parser: ffmpeg takes the SRT and
// WebVTT of a transcript whose channels carry labels, decoding every cue without an error line.
import type { WordJson } from "@qeb/pipeline";
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { isExportActionGroup } from "@/shared/store/pageStores";
import { channelLabelLookup, deriveSpeakerParagraphs, wordSpeakerLabel } from "../state/reviewData";
import { buildExportActions, exportSettingsOf } from "./exportActions";
import { programExportDeps } from "./programExports";

const dir = mkdtempSync(join(tmpdir(), "qeb-export-"));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

const config = [
  { index: 0, label: "Judge", path: "", enabled: true, volume: 1 },
  { index: 1, label: "", path: "", enabled: true, volume: 1 },
];
const words: WordJson[] = Array.from({ length: 150 }, (_, i) => ({
  word: ["Objection", "your", "Honour", "—", "café", "sustained", "<b>", "5:30"][i % 8]!,
  start: i * 0.41,
  end: i * 0.41 + 0.33,
  speaker: i % 30 < 15 ? "SPEAKER_00" : "SPEAKER_01\u200b",
  channel: i % 30 < 15 ? 0 : 1,
}));

describe("export menu files", () => {
  it.each([["save-srt"], ["save-vtt"]])("%s is read by ffmpeg without errors", async (id) => {
    const saved: Array<{ content: string; name: string }> = [];
    const deps = programExportDeps(
      {
        saveTextFileWithDialog: async (content: string, name: string) => {
          saved.push({ content, name });
          const path = join(dir, name);
          writeFileSync(path, content, "utf8");
          return path;
        },
        saveDocxFileWithDialog: async () => null,
        exportTranscriptToQebPackage: async () => null,
      },
      { alert: () => {}, writeClipboard: async () => {} },
    );
    const labels = channelLabelLookup(config);
    const entries = buildExportActions(deps, () => ({
      transcriptId: "t1",
      words,
      paragraphs: deriveSpeakerParagraphs(words, config),
      settings: exportSettingsOf(null),
      baseName: "hearing",
      speakerLabel: (w) => wordSpeakerLabel(w, labels),
    }));
    const action = entries.flatMap((e) => (isExportActionGroup(e) ? e.children : [e])).find((e) => e.id === id)!;
    await (action.onSelect as () => Promise<void>)();
    expect(saved).toHaveLength(1);
    expect(saved[0]!.content).toContain("Judge: ");
    expect(saved[0]!.content).toContain("SPEAKER_01: ");
    // "-f null" alone finds no encoder for a subtitle stream; decoding every cue into ASS does
    // the full read.
    const run = spawnSync("ffmpeg", ["-nostdin", "-v", "error", "-i", join(dir, saved[0]!.name), "-map", "0", "-c:s", "ass", "-f", "null", "-"], {
      encoding: "utf8",
    });
    expect(run.stderr).toBe("");
    expect(run.status).toBe(0);
  });
});
