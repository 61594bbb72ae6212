// The demonstration transcript that needs no database row: five seconds of the embedded sample
// recording, four synthetic channel lanes and six words, built in memory for the proofreader.

export const SAMPLE_TRANSCRIPT_ID = "__qeb_browser_sample__";
export const SAMPLE_AUDIO_FILE = "proofreader-sample.mp3";
export const SAMPLE_DURATION_SEC = 5;
export const SAMPLE_PEAK_BINS = 1500;

export interface SampleWord {
  word: string;
  start: number;
  end: number;
  channel: number;
}

export const SAMPLE_WORDS: readonly SampleWord[] = [
  { word: "Browser", start: 0.1, end: 0.55, channel: 0 },
  { word: "sample", start: 0.6, end: 1.05, channel: 0 },
  { word: "four", start: 1.2, end: 1.5, channel: 1 },
  { word: "channels", start: 1.55, end: 2.1, channel: 1 },
  { word: "waveforms", start: 2.2, end: 2.85, channel: 2 },
  { word: "overlay", start: 2.9, end: 3.5, channel: 3 },
];

// Invented first names for the four lanes.
const LANE_LABELS = ["Ada", "Ben", "Cleo", "Dev"];

export interface SamplePeaks {
  min: number[];
  max: number[];
  duration: number;
}

export const isSampleTranscriptId = (id: string | null | undefined): boolean => !!id && id === SAMPLE_TRANSCRIPT_ID;

/** The sample audio on the page's own origin. */
export function sampleAudioUrl(): string {
  const origin = typeof window === "undefined" ? "" : window.location?.origin;
  if (!origin || origin === "null") return `/${SAMPLE_AUDIO_FILE}`;
  return new URL(SAMPLE_AUDIO_FILE, `${origin}/`).href;
}

export function sampleLanePeaks(lane: number, duration = SAMPLE_DURATION_SEC, bins = SAMPLE_PEAK_BINS): SamplePeaks {
  const offset = lane * 1.7;
  const min: number[] = new Array<number>(bins);
  const max: number[] = new Array<number>(bins);
  for (let c = 0; c < bins; c++) {
    const t = (c / Math.max(1, bins - 1)) * duration;
    const m = Math.sin(t * 2.4 + offset) * 0.35 + Math.sin(t * 9 + 2 * offset) * 0.22 + (lane + 1) * 0.04;
    const a = Math.min(1, Math.max(0.02, Math.abs(m) + 0.06));
    min[c] = -a;
    max[c] = a;
  }
  return { min, max, duration };
}

/** The lanes merged into one mix: per bin the widest of 0 and every lane. */
export function mergeLanePeaks(lanes: readonly SamplePeaks[]): { bins: number; min: number[]; max: number[] } {
  const bins = lanes.length > 0 ? lanes[0]!.min.length : SAMPLE_PEAK_BINS;
  const min = new Array<number>(bins).fill(0);
  const max = new Array<number>(bins).fill(0);
  for (const lane of lanes) {
    for (let c = 0; c < bins; c++) {
      min[c] = Math.min(min[c]!, lane.min[c] ?? 0);
      max[c] = Math.max(max[c]!, lane.max[c] ?? 0);
    }
  }
  return { bins, min, max };
}

const LANES = [0, 1, 2, 3];

export function sampleMixPeaks(): { bins: number; duration: number; min: number[]; max: number[] } {
  const { bins, min, max } = mergeLanePeaks(LANES.map((k) => sampleLanePeaks(k)));
  return { bins, duration: SAMPLE_DURATION_SEC, min, max };
}

/** The sample as a stored transcript would look (only the fields the proofreader needs). */
export function buildSampleTranscript() {
  const now = new Date().toISOString();
  const url = sampleAudioUrl();
  const words = SAMPLE_WORDS.map((w) => ({ ...w }));
  return {
    id: SAMPLE_TRANSCRIPT_ID,
    filename: SAMPLE_AUDIO_FILE,
    status: "COMPLETED",
    createdAt: now,
    completedAt: now,
    duration: SAMPLE_DURATION_SEC,
    fullText: words.map((w) => w.word).join(" "),
    rawJson: JSON.stringify(words),
    wordCountInitial: words.length,
    wordCountFinal: words.length,
    fileUrl: url,
    sourceFilePath: url,
    channelFiles: JSON.stringify({ channelPaths: LANES.map(() => url) }),
    channelConfig: JSON.stringify(
      LANES.map((index) => ({ index, label: LANE_LABELS[index]!, path: url, enabled: true, volume: 1 })),
    ),
    channelPeaksJson: JSON.stringify(Object.fromEntries(LANES.map((k) => [String(k), sampleLanePeaks(k)]))),
  };
}
