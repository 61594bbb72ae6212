import { describe, expect, it } from "vitest";
import type { WordJson } from "@qeb/pipeline";
import {
  activeWordCard,
  diagnoseWord,
  formatClockMs,
  formatDurationShort,
  formatMinuteSecond,
  formatPlayheadTime,
  formatSecondsPrecise,
  formatWordRange,
  nextSegmentStartAfter,
  parseIsoMillis,
  restoreTokenOrigins,
  speakerDisplayLabel,
  speakerSegments,
  wordTimingSuffix,
  wordTimingTooltip,
} from "./wordDiagnostics";

// Wall-clock forms depend on the zone: pin it.
process.env.TZ = "UTC";

const w = (word: string, start: number, end: number, extra: Partial<WordJson> = {}): WordJson => ({ word, start, end, ...extra });

describe("time formats", () => {
  it.each<[string, () => string, string]>([
    ["clock 3725.5", () => formatClockMs(3725.5), "01:02:05.500"],
    ["clock negative", () => formatClockMs(-1), "00:00:00.000"],
    ["clock NaN", () => formatClockMs(NaN), "00:00:00.000"],
    ["clock 0.1 (no float drift)", () => formatClockMs(0.1), "00:00:00.100"],
    ["clock 100 hours", () => formatClockMs(360000), "100:00:00.000"],
    ["playhead without base", () => formatPlayheadTime(65.25), "01:05.250"],
    ["playhead with hours", () => formatPlayheadTime(3725.5), "01:02:05.500"],
    ["playhead on a 09:00 base", () => formatPlayheadTime(65.25, Date.UTC(2026, 0, 5, 9, 0, 0)), "09:01:05.250"],
    ["short under a minute", () => formatDurationShort(12.34), "12.3s"],
    ["short over a minute", () => formatDurationShort(125.9), "2m 5s"],
    ["short of an unknown length", () => formatDurationShort(Number.NaN), "0.0s"],
    ["short of a reversed range", () => formatDurationShort(-2), "0.0s"],
    ["precise under a minute", () => formatSecondsPrecise(5.5), "5.50s"],
    ["precise over a minute", () => formatSecondsPrecise(75.5), "1:15.50"],
    ["range", () => formatWordRange(1, 75.5), "1.00s – 1:15.50"],
    ["gutter label", () => formatMinuteSecond(75.9), "1:15"],
    ["gutter label 125.4", () => formatMinuteSecond(125.4), "2:05"],
  ])("%s", (_n, f, out) => {
    expect(f()).toBe(out);
  });

  it("parses ISO texts to epoch milliseconds", () => {
    expect(parseIsoMillis("2026-01-05T09:00:00Z")).toBe(Date.UTC(2026, 0, 5, 9));
    expect(parseIsoMillis("")).toBeNull();
    expect(parseIsoMillis("not a date")).toBeNull();
  });
});

describe("word diagnosis", () => {
  it.each<[string, WordJson | null, WordJson, string[], string]>([
    ["short, overlapping, low confidence", w("a", 0.5, 1.05), w("to", 1.0, 1.03, { confidence: 0.35 }), ["short", "overlap", "low_conf"], " · d0.03 g-0.05 c35 sh,ov,lc"],
    ["end equals start", null, w("x", 2, 2), ["bad_span"], " · d0.00 !!"],
    ["long", null, w("x", 0, 3), ["long"], " · d3.00 lg"],
    ["missing times", null, w("x", NaN, NaN), ["bad_span"], " · !!"],
    ["gap of exactly -0.02 is no overlap", w("a", 0, 1.02), w("b", 1.0, 1.5), [], " · d0.50 g-0.02"],
    ["confidence rounds half up", w("a", 0, 1), w("b", 1.2, 1.5, { confidence: 0.725 }), [], " · d0.30 g+0.20 c73"],
  ])("%s", (_n, prev, word, flags, suffix) => {
    const d = diagnoseWord(prev, word);
    expect(d.flags).toEqual(flags);
    expect(wordTimingSuffix(d)).toBe(suffix);
  });

  it("tooltip lines", () => {
    const first = wordTimingTooltip(null, w(" hi ", 0, 0.5)).split("\n");
    expect(first.slice(0, 5)).toEqual([
      "Word: hi",
      "Duration: 0.500s",
      "Gap after previous word: (first in this segment)",
      "ASR confidence: not present in JSON",
      "Flags: none",
    ]);
    expect(wordTimingTooltip(w("a", 0, 1), w("", 1.35, 1.6, { confidence: 0.9 })).split("\n").slice(0, 4)).toEqual([
      "Word: (token)",
      "Duration: 0.250s",
      "Gap after previous: 0.350s",
      "ASR confidence: 90% (from JSON; low values often co-occur with shaky timings)",
    ]);
    expect(wordTimingTooltip(w("a", 0, 1), w("b", 0.9, 1.2)).split("\n")[2]).toBe("Gap after previous: -0.100s (overlap — boundaries may be WhisperX noise)");
    expect(wordTimingTooltip(w("a", 0, 1), w("b", 2, 2.5)).split("\n")[4]).toBe("Flags: none");
  });

  it("active-word card for the word under the time, with its neighbours", () => {
    const ws = [w("a", 0, 1, { tokenOrigin: "whisperx" }), w("b", 1, 2, { tokenOrigin: "user" }), w("c", 2, 3)];
    const card = activeWordCard(true, ws, 1.5)!;
    expect(card.card.token).toBe("b");
    expect(card.card.originLabel).toBe("You");
    expect(card.prevWordStart).toBe(0);
    expect(card.nextWordStart).toBe(2);
    expect(activeWordCard(false, ws, 1.5)).toBeNull();
    expect(activeWordCard(true, ws, 3)).toBeNull();
    expect(activeWordCard(true, ws, NaN)).toBeNull();
  });
});

describe("speakers", () => {
  it.each([
    ["A\u200B", "A"],
    ["", "SPEAKER"],
    [undefined, "SPEAKER"],
    ["  B \u200B\u200B", "B"],
  ])("display label of %j is %j", (raw, out) => {
    expect(speakerDisplayLabel(raw)).toBe(out);
  });

  it("segments come from the speaker summary, else from runs of the words", () => {
    const segs = [{ speaker: "S", start: 0, end: 1, text: "x", wordCount: 1 }];
    const steps = JSON.stringify([{ stepId: "other" }, { stepId: "speaker-summary", metadata: { speakerSummary: { humanReadableTranscript: { segments: segs } } } }]);
    const ws = [w("a", 0, 1, { speaker: "A" }), w("b", 1, 2, { speaker: "A\u200B" }), w("c", 2, 3, { speaker: "B" })];
    expect(speakerSegments(steps, ws)).toEqual(segs);
    expect(speakerSegments("not json", ws)).toEqual([
      { speaker: "A", start: 0, end: 2, text: "a b", wordCount: 2 },
      { speaker: "B", start: 2, end: 3, text: "c", wordCount: 1 },
    ]);
  });

  it("the next segment start never is the first segment's", () => {
    const segs = [{ start: 5 }, { start: 12 }, { start: 30 }];
    expect(nextSegmentStartAfter(segs, 0)).toBeNull();
    expect(nextSegmentStartAfter(segs, 4)).toBe(12);
    expect(nextSegmentStartAfter(segs, 12)).toBeNull();
  });
});

describe("restoring token origins", () => {
  it("hands identical snapshot words' origins to matching words in order; extras are the user's", () => {
    const snap = [w("yes", 1, 2, { tokenOrigin: "whisperx" }), w("yes", 1, 2, { tokenOrigin: "llm" })];
    const out = restoreTokenOrigins(snap, [w("yes", 1, 2), w("yes", 1.00001, 2), w("yes", 1, 2)]);
    expect(out.map((x) => x.tokenOrigin)).toEqual(["whisperx", "llm", "user"]);
  });

  it("leaves a word the user did not touch as it is, even beside an edited word with its text and times", () => {
    const kept = w("yes", 1, 2, { tokenOrigin: "whisperx" });
    const heardBefore = w("no", 3, 4, { tokenOrigin: "llm" });
    const heard = { ...heardBefore, confirmed: true };
    const typed = w("yes", 1, 2);
    // The typed word comes first: matching in order alone would hand it the untouched word's
    // record and turn the untouched word into the user's.
    const out = restoreTokenOrigins([kept, heardBefore], [typed, kept, heard]);
    expect(out[1]).toBe(kept);
    expect(out.map((x) => x.tokenOrigin)).toEqual(["user", "whisperx", "llm"]);
    expect(out[2]).toBe(heard);
  });

  it("keeps a word's own valid origin and leaves words unchanged without a snapshot", () => {
    const ws = [w("a", 0, 1, { tokenOrigin: "user" })];
    expect(restoreTokenOrigins([w("a", 0, 1, { tokenOrigin: "whisperx" })], ws)[0]!.tokenOrigin).toBe("user");
    expect(restoreTokenOrigins(null, ws)).toBe(ws);
    expect(restoreTokenOrigins([w("a", 0, 1)], [w("a", 0, 1)])[0]).not.toHaveProperty("tokenOrigin");
  });

  describe("a save that changed one stretch of a long list", () => {
    const snap = Array.from({ length: 40 }, (_, i) => w(`w${i}`, i, i + 0.5, { tokenOrigin: "whisperx" }));
    const edited = (at: number, ...put: ReturnType<typeof w>[]) => [...snap.slice(0, at), ...put, ...snap.slice(at + 1)];
    it.each([
      // A word retyped as it was gets its record's origin back; a new one is the user's; a word
      // moved out of its place and back keeps its record.
      ["retyped as it was", edited(20, w("w20", 20, 20.5)), { 20: "whisperx" }],
      ["replaced", edited(20, w("new", 20, 20.5)), { 20: "user" }],
      ["split in two", edited(39, w("w3", 39, 39.2), w("9", 39.2, 39.5)), { 39: "user", 40: "user" }],
      ["removed at the start", snap.slice(1), {}],
      ["with a word inserted", [...snap.slice(0, 5), w("w30", 30, 30.5), ...snap.slice(5)], { 5: "user" }],
    ] as const)("%s", (_name, words, origins) => {
      const out = restoreTokenOrigins(snap, words);
      expect(out).toHaveLength(words.length);
      out.forEach((x, i) => {
        const origin = (origins as Record<number, string>)[i];
        if (origin === undefined) expect(x).toBe(words[i]);
        else expect(x.tokenOrigin).toBe(origin);
        expect(x.word).toBe(words[i]!.word);
      });
    });

    it("comes back as the same array when no word needs a new origin", () => {
      const same = snap.slice();
      expect(restoreTokenOrigins(snap, same)).toBe(same);
      const ownOrigin = edited(7, w("mine", 7, 7.5, { tokenOrigin: "user" }));
      expect(restoreTokenOrigins(snap, ownOrigin)).toBe(ownOrigin);
    });
  });
});
