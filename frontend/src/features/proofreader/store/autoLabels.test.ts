// Automatic channel labels through the channels store, as the page sees them: the configuration after the
// record is applied, whether the naming gate still asks, and what is written.
import type { WordJson } from "@qeb/pipeline";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDesktopApi } from "@/api/desktopApi";
import type { Transcript } from "@/api/records";
import { createFakeNative } from "@/test/fakeNative";
import { needsChannelNaming } from "../state/channelNames";
import { replaceChannelWords } from "../state/wordListOps";
import { resetWordSaveQueues } from "../state/wordSaveQueue";
import { CHANNEL_CONFIG_DELAY_MS } from "./channelsStore";
import { createProofreaderStore } from "./proofreaderStore";

/** `seconds` of one speaker on one channel, as 1-second words from `from`. */
const speech = (channel: number, speaker: string, from: number, seconds: number): WordJson[] =>
  Array.from({ length: seconds }, (_, i) => ({ word: "w", start: from + i, end: from + i + 0.9, channel, speaker }));

const config = (...labels: string[]) => labels.map((label, index) => ({ index, label, path: `/ch${index}.mp3`, enabled: true, volume: 1 }));

function open(record: { words: WordJson[]; labels: string[]; status?: string }) {
  const fake = createFakeNative({ update_transcript_channel_config: () => null, update_transcript_data: () => null });
  const api = createDesktopApi({ invoke: fake.native.invoke, listen: fake.native.listen });
  const store = createProofreaderStore("t1", { api, playableAudioUrl: async () => null, peakSourcePath: () => null });
  const transcript = {
    id: "t1",
    status: record.status ?? "COMPLETED",
    rawJson: JSON.stringify(record.words),
    channelConfig: JSON.stringify(config(...record.labels)),
  } as Transcript;
  store.applyFirstRecord(transcript);
  const gateAsks = () => needsChannelNaming({ hasChannelAudio: true, passed: false, config: store.channels.current() });
  const storedLabels = () =>
    fake.callsOf("update_transcript_channel_config").map((c) => (JSON.parse(c.args!.channelConfig as string) as { label: string }[]).map((e) => e.label));
  return { fake, store, transcript, gateAsks, storedLabels };
}

const DEFAULT = ["Channel 1", "Channel 2", "Channel 3", "Channel 4"];
const named = [...speech(0, "Judge", 0, 6), ...speech(1, "Prosecutor", 6, 6), ...speech(2, "Witness", 12, 6), ...speech(3, "Clerk", 18, 6)];
const placeholders = [...speech(0, "SPEAKER_00", 0, 6), ...speech(1, "SPEAKER_01", 6, 6), ...speech(2, "SPEAKER_02", 12, 6), ...speech(3, "SPEAKER_03", 18, 6)];

beforeEach(() => {
  resetWordSaveQueues();
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("automatic channel labels", () => {
  it.each<[string, WordJson[], string[], string[], boolean]>([
    ["words naming every channel", named, DEFAULT, ["Judge", "Prosecutor", "Witness", "Clerk"], false],
    ["words naming some channels", [...named.slice(0, 12), ...placeholders.slice(12)], DEFAULT, ["Judge", "Prosecutor", "Channel 3", "Channel 4"], false],
    ["words naming no channel", placeholders, DEFAULT, DEFAULT, true],
    ["too little of a speaker to name it", [...speech(0, "Judge", 0, 3), ...placeholders.slice(6)], DEFAULT, DEFAULT, true],
    ["a label the reviewer gave stays", named, ["Registrar", "Channel 2", "Channel 3", "Channel 4"], ["Registrar", "Prosecutor", "Witness", "Clerk"], false],
    ["an empty label is filled; Channel 3 on the second channel is a real label", named, ["", "Channel 3", "Ch 3", "Channel 4"], ["Judge", "Channel 3", "Ch 3", "Clerk"], false],
  ])("%s", async (_name, words, labels, expected, gateAsks) => {
    const t = open({ words, labels });
    expect(t.store.channels.current().map((e) => e.label)).toEqual(expected);
    expect(t.gateAsks()).toBe(gateAsks);
    await vi.advanceTimersByTimeAsync(CHANNEL_CONFIG_DELAY_MS);
    const changed = expected.some((l, i) => l !== labels[i]);
    // One write of the whole configuration, and none when nothing was named.
    expect(t.storedLabels()).toEqual(changed ? [expected] : []);
    await vi.advanceTimersByTimeAsync(2000);
    expect(t.storedLabels()).toHaveLength(changed ? 1 : 0);
  });

  it("a named channel's other speakers take its name, as a renamed channel's words do", async () => {
    const words = [...speech(0, "Judge", 0, 6), ...speech(0, "Clerk", 6, 2), ...speech(1, "SPEAKER_01", 8, 6)];
    const t = open({ words, labels: DEFAULT.slice(0, 2) });
    await vi.advanceTimersByTimeAsync(CHANNEL_CONFIG_DELAY_MS);
    const stored = t.fake.callsOf("update_transcript_data").map((c) => JSON.parse(c.args!.rawJson as string) as WordJson[]);
    expect(stored).toHaveLength(1);
    expect(stored[0]!.map((w) => w.speaker)).toEqual([...Array(8).fill("Judge"), ...Array(6).fill("SPEAKER_01")]);
  });

  it("waits while the recording is still processed, then names the channels", async () => {
    const t = open({ words: named, labels: DEFAULT, status: "TRANSCRIBING" });
    expect(t.store.channels.current().map((e) => e.label)).toEqual(DEFAULT);
    t.store.replaceTranscript({ ...t.transcript, status: "COMPLETED" });
    expect(t.store.channels.current().map((e) => e.label)).toEqual(["Judge", "Prosecutor", "Witness", "Clerk"]);
    await vi.advanceTimersByTimeAsync(CHANNEL_CONFIG_DELAY_MS);
    expect(t.storedLabels()).toHaveLength(1);
  });

  it("a channel transcribed again with a named speaker takes that name; a heard mark changes nothing", async () => {
    const t = open({ words: placeholders, labels: DEFAULT });
    t.store.words.setWords(t.store.words.current().map((w) => ({ ...w, confirmed: true })));
    expect(t.store.channels.current().map((e) => e.label)).toEqual(DEFAULT);
    await t.store.words.saveWords(replaceChannelWords(t.store.words.current(), 2, speech(2, "Witness", 12, 6)));
    expect(t.store.channels.current().map((e) => e.label)).toEqual(["Channel 1", "Channel 2", "Witness", "Channel 4"]);
    expect(t.gateAsks()).toBe(false);
    await vi.advanceTimersByTimeAsync(CHANNEL_CONFIG_DELAY_MS);
    expect(t.storedLabels()).toEqual([["Channel 1", "Channel 2", "Witness", "Channel 4"]]);
  });

  it("a label the reviewer sets later is kept, and only an emptied one is named again", () => {
    const t = open({ words: named, labels: DEFAULT });
    const label = (index: number, l: string) => t.store.channels.current().map((e) => (e.index === index ? { ...e, label: l } : e));
    t.store.channels.changeChannelConfig(label(0, "Her Honour"));
    t.store.channels.changeChannelConfig(label(1, ""));
    expect(t.store.channels.current().map((e) => e.label)).toEqual(["Her Honour", "Prosecutor", "Witness", "Clerk"]);
    // Set back to its number on purpose: the channel and its words say so, alike.
    t.store.channels.changeChannelConfig(label(2, "Channel 3"));
    expect(t.store.channels.current().map((e) => e.label)).toEqual(["Her Honour", "Prosecutor", "Channel 3", "Clerk"]);
    expect([...new Set(t.store.words.current().filter((w) => w.channel === 2).map((w) => w.speaker))]).toEqual(["Channel 3"]);
  });
});
