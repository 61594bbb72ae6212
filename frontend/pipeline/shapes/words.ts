import type { AudioFormat, SpeakerRun, WordJson } from "./types.ts";

// Words without a speaker (undefined or null) group together as one kind.
function sameSpeaker(a: string | null | undefined, b: string | null | undefined): boolean {
  return (a ?? null) === (b ?? null);
}

export function groupWordsBySpeaker(words: readonly WordJson[]): SpeakerRun[] {
  const runs: SpeakerRun[] = [];
  let current: SpeakerRun | undefined;
  for (const w of words) {
    if (!current || !sameSpeaker(current.speaker, w.speaker)) {
      current = { speaker: w.speaker, start: w.start, end: w.end, text: w.word, wordCount: 1 };
      runs.push(current);
    } else {
      current.end = w.end;
      current.text += ` ${w.word}`;
      current.wordCount += 1;
    }
  }
  return runs;
}

/** Speaker label printed for a run whose words carry no speaker. */
export const UNKNOWN_SPEAKER_LABEL = "UNKNOWN";

export function renderTranscriptForLLM(runs: readonly SpeakerRun[]): string {
  return runs
    .map((r) => {
      const startMs = Math.round(r.start * 1000);
      const endMs = Math.round(r.end * 1000);
      return `[${startMs}:${endMs}] ${r.speaker ?? UNKNOWN_SPEAKER_LABEL}: ${r.text}`;
    })
    .join("\n\n");
}

export function inferAudioFormatFromPath(path: string): AudioFormat {
  const name = path.split(/[\\/]/).pop() ?? "";
  const dot = name.lastIndexOf(".");
  if (dot < 0) return "mp3";
  const ext = name.slice(dot + 1).toLowerCase();
  return ext === "wav" || ext === "m4a" || ext === "trm" ? ext : "mp3";
}
