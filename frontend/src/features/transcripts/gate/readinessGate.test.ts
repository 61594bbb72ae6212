import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ReadinessGate, readinessPercent, type GateApi, type GateTranscript, type GateView } from "./readinessGate";

const PEAKS = { bins: 2, duration: 1, min: [-1, -1], max: [1, 1] };
const words = '[{"word":"Objection"}]';
const trmFiles = JSON.stringify({
  allMixPath: "/w/trm_split/mix.mp3",
  channelPaths: ["/w/trm_split/c1.mp3", "/w/trm_split/c2.mp3", "/w/trm_split/c3.mp3", "/w/trm_split/c4.mp3"],
});

const transcript = (over: Partial<GateTranscript> = {}): GateTranscript => ({
  id: "t1",
  filename: "hearing.mp3",
  status: "COMPLETED",
  fileUrl: "/a/hearing.mp3",
  rawJson: words,
  ...over,
});

function setup(
  stored: GateTranscript | null,
  {
    peaks = null as unknown,
    enqueue = { scheduled: true } as unknown,
  }: { peaks?: unknown; enqueue?: unknown | (() => unknown) } = {},
) {
  let current = stored;
  let currentPeaks = peaks;
  const api = {
    getTranscript: vi.fn(async () => current),
    getWaveformPeaks: vi.fn(async () => currentPeaks),
    enqueueWaveformPeaksForTranscript: vi.fn(async () => (typeof enqueue === "function" ? enqueue() : enqueue)),
    computeAndSaveAllChannelPeaks: vi.fn(async () => undefined),
  };
  const navigate = vi.fn();
  const setErrorText = vi.fn();
  let view: GateView | null = null;
  const gate = new ReadinessGate({
    api: api as unknown as GateApi,
    navigate,
    loadedRow: () => undefined,
    setErrorText,
    onChange: (v) => (view = v),
    clock: () => "12:00:00",
  });
  return {
    gate,
    api,
    navigate,
    setErrorText,
    view: () => view!,
    setStored: (t: GateTranscript | null) => (current = t),
    setPeaks: (p: unknown) => (currentPeaks = p),
  };
}

const settle = () => vi.advanceTimersByTimeAsync(0);
const poll = () => vi.advanceTimersByTimeAsync(2500);

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "time").mockImplementation(() => {});
  vi.spyOn(console, "timeEnd").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("opening", () => {
  it.each([
    ["a completed transcript with text and peaks", transcript(), PEAKS],
    ["an ERROR transcript with text, peaks or not", transcript({ status: "ERROR" }), null],
  ])("%s opens at once, without the dialog", async (_name, t, peaks) => {
    const s = setup(t, { peaks });
    await s.gate.open("t1");
    expect(s.navigate).toHaveBeenCalledWith("/transcripts/t1");
    expect(s.view().open).toBe(false);
    expect(s.view().preparingId).toBeNull();
  });

  it("reports a transcript that is neither stored nor listed", async () => {
    const s = setup(null);
    await s.gate.open("gone");
    expect(s.setErrorText).toHaveBeenCalledWith("Transcript not found");
    expect(s.navigate).not.toHaveBeenCalled();
  });

  it("reports a failing read and forgets the open", async () => {
    const s = setup(transcript());
    vi.spyOn(console, "error").mockImplementation(() => {});
    s.api.getTranscript.mockRejectedValueOnce("database is locked");
    await s.gate.open("t1");
    expect(s.setErrorText).toHaveBeenCalledWith("Failed to open transcript for proofreading");
    expect(s.view().preparingId).toBeNull();
  });
});

describe("waiting", () => {
  it("a listen-only import opens in the audio player at once: it will never have text", async () => {
    const s = setup(transcript({ rawJson: null, status: "AUDIO_ONLY" }));
    await s.gate.open("t1");
    expect(s.navigate).toHaveBeenCalledWith("/audio-player/t1");
    expect(s.view()).toMatchObject({ open: false, preparingId: null });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(s.api.getTranscript).toHaveBeenCalledTimes(1);
    expect(s.api.enqueueWaveformPeaksForTranscript).not.toHaveBeenCalled();
  });

  it.each([
    ["a refused token, with the audio in place", 'Replicate API error: 401 Unauthorized - {"detail":"Invalid token."}', "The AI service refused the token. Check the token in Settings.", true],
    ["an unreadable file", "[mp3 @ 0x55a5] Failed to read frame size: Could not seek to 1026.", "The file could not be read as audio. It may be empty, damaged or not an audio file.", false],
  ])("a failed transcript without text shows its error at once, never a wait: %s", async (_label, stored, sentence, canOpen) => {
    const s = setup(transcript({ rawJson: null, status: "ERROR", errorMessage: stored }));
    await s.gate.open("t1");
    expect(s.view()).toMatchObject({ open: true, preparingId: null });
    expect(s.view().failure).toMatchObject({ error: { sentence, raw: stored }, canOpen });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(s.api.getTranscript).toHaveBeenCalledTimes(1); // no polling
    expect(s.api.enqueueWaveformPeaksForTranscript).not.toHaveBeenCalled();
    s.gate.cancel();
    expect(s.view()).toMatchObject({ open: false, preparingId: null, failure: null });
    expect(s.navigate).not.toHaveBeenCalled();
  });

  it("a run that fails while the gate waits turns the wait into its error, and polling stops", async () => {
    const s = setup(transcript({ rawJson: null, status: "whisperx-transcription" }));
    await s.gate.open("t1");
    expect(s.view().failure).toBeNull();
    s.setStored(transcript({ rawJson: null, status: "ERROR", errorMessage: "Replicate token not configured" }));
    await poll();
    expect(s.view().failure?.error.sentence).toBe("No AI service token is set. Add one in Settings.");
    const polls = s.api.getTranscript.mock.calls.length;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(s.api.getTranscript.mock.calls.length).toBe(polls);
  });

  it("a transcript still without text waits without asking for peaks and without a slow note; Open anyway opens it", async () => {
    const s = setup(transcript({ rawJson: null, status: "PROCESSING" }));
    await s.gate.open("t1");
    expect(s.view().open).toBe(true);
    expect(s.view().activityLog).toEqual(["[12:00:00] “hearing.mp3”: waiting for text and waveform…"]);
    await vi.advanceTimersByTimeAsync(65_000);
    expect(s.api.enqueueWaveformPeaksForTranscript).not.toHaveBeenCalled();
    expect(s.view().slowNote).toBeNull();
    expect(s.navigate).not.toHaveBeenCalled();
    s.gate.openAnyway();
    expect(s.navigate).toHaveBeenCalledWith("/transcripts/t1");
    const polls = s.api.getTranscript.mock.calls.length;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(s.api.getTranscript.mock.calls.length).toBe(polls); // polling stopped
  });

  it("a TRM transcript with four channels and peaks for three is not ready (67 %) until the fourth is stored", async () => {
    const three = JSON.stringify({ 0: {}, 1: {}, 2: {} });
    const t = transcript({ filename: "h.trm", fileUrl: "/a/h.trm", channelFiles: trmFiles, channelPeaksJson: three });
    const s = setup(t, { peaks: PEAKS });
    await s.gate.open("t1");
    const r = s.view().readiness!;
    expect([r.isTRM, r.hasText, r.hasWaveformPeaks, r.hasChannelData, r.ready]).toEqual([true, true, true, false, false]);
    expect(readinessPercent(r)).toBe(67);
    await settle();
    expect(s.api.computeAndSaveAllChannelPeaks).toHaveBeenCalledWith("t1", JSON.parse(trmFiles).channelPaths, 1500);

    s.setStored({ ...t, channelPeaksJson: JSON.stringify({ 0: {}, 1: {}, 2: {}, 3: {} }) });
    await poll();
    expect(s.navigate).toHaveBeenCalledWith("/transcripts/t1");
    expect(s.view().open).toBe(false);
    expect(s.api.computeAndSaveAllChannelPeaks).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["AVI video files are not supported", 1],
    ["No readable audio file on disk for waveform peaks", 1],
    ["decoder crashed", 4],
  ])("an enqueue error %j is asked %i time(s) over three polls", async (error, times) => {
    const s = setup(transcript(), { enqueue: { scheduled: false, alreadyHasPeaks: false, error } });
    await s.gate.open("t1");
    await settle();
    await poll();
    await poll();
    await poll();
    expect(s.api.enqueueWaveformPeaksForTranscript).toHaveBeenCalledTimes(times);
    expect(s.api.enqueueWaveformPeaksForTranscript).toHaveBeenCalledWith("t1", "/a/hearing.mp3");
    const lines = s.view().activityLog.filter((l) => l.includes(`Mix waveform peaks: ${error}`));
    expect(lines).toHaveLength(times);
  });

  it("shows the slow note after 60 s; Retry peaks hides it and it comes back 60 s later", async () => {
    const s = setup(transcript(), { enqueue: { scheduled: true } });
    await s.gate.open("t1");
    await vi.advanceTimersByTimeAsync(62_500);
    expect(s.view().slowNote).toBe("Waveform peaks may be unavailable for this file format.");
    s.gate.retryPeaks();
    expect(s.view().slowNote).toBeNull();
    const asked = s.api.enqueueWaveformPeaksForTranscript.mock.calls.length;
    await poll();
    expect(s.api.enqueueWaveformPeaksForTranscript.mock.calls.length).toBe(asked + 1);
    await vi.advanceTimersByTimeAsync(55_000);
    expect(s.view().slowNote).toBeNull();
    await vi.advanceTimersByTimeAsync(7_500);
    expect(s.view().slowNote).toBe("Waveform peaks may be unavailable for this file format.");
  });

  it("Cancel while a poll waits for its reply: no navigation afterwards, no further poll", async () => {
    const s = setup(transcript(), { enqueue: { scheduled: true } });
    await s.gate.open("t1");
    let answer: (t: GateTranscript) => void = () => {};
    s.api.getTranscript.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    s.setPeaks(PEAKS);
    await poll();
    s.gate.cancel();
    answer(transcript());
    await settle();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(s.navigate).not.toHaveBeenCalled();
    expect(s.api.getTranscript).toHaveBeenCalledTimes(2);
    expect(s.view()).toMatchObject({ open: false, preparingId: null });
  });

  it("logs a line when what is ready changes, and opens once the peaks exist", async () => {
    const s = setup(transcript({ status: "whisperx-transcription-chunked" }), { enqueue: { scheduled: true } });
    await s.gate.open("t1");
    await poll();
    s.setStored(transcript());
    s.setPeaks(PEAKS);
    await poll();
    expect(s.navigate).toHaveBeenCalledWith("/transcripts/t1");
    expect(s.view().preparingId).toBeNull();
  });
});

describe("readiness percentage", () => {
  it.each([
    [{ hasText: false, hasWaveformPeaks: false, isTRM: false, hasChannelData: true }, 0],
    [{ hasText: true, hasWaveformPeaks: false, isTRM: false, hasChannelData: true }, 50],
    [{ hasText: true, hasWaveformPeaks: true, isTRM: false, hasChannelData: true }, 100],
    [{ hasText: true, hasWaveformPeaks: false, isTRM: true, hasChannelData: false }, 33],
    [{ hasText: true, hasWaveformPeaks: true, isTRM: true, hasChannelData: true }, 100],
  ])("%j → %i %", (r, percent) => {
    expect(readinessPercent(r)).toBe(percent);
  });
});
