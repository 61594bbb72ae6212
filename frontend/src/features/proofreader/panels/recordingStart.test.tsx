import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { useKeyScope } from "@/shared/keyboard/keymap";
import { AudioSyncProvider, createAudioSyncStore } from "@/features/playback/audioSync";
import { parseRecordingTimeFromFilename } from "../state/recordingTime";
import { RecordingStartPrompt } from "./RecordingStartPrompt";
import { SuggestedSplitHint } from "./SuggestedSplitHint";

// The stamp is local time: the same table must hold in a zone that is not UTC.
describe.each(["UTC", "Europe/Berlin"])("file-name stamps under TZ=%s", (zone) => {
  const saved = process.env.TZ;
  beforeAll(() => {
    process.env.TZ = zone;
  });
  afterAll(() => {
    process.env.TZ = saved;
  });

  it.each([
    ["case_20240314-0905_a.trm", [2024, 3, 14, 9, 5], "_20240314-0905_"],
    ["hearing_19991231-2359_x.mp3", [1999, 12, 31, 23, 59], "_19991231-2359_"],
    ["leap_20240229-0000_.wav", [2024, 2, 29, 0, 0], "_20240229-0000_"],
  ])("%s is detected", (name, [y, mo, d, h, mi], raw) => {
    const r = parseRecordingTimeFromFilename(name);
    if (!r.detected) throw new Error("not detected");
    const t = r.timestamp;
    expect([t.getFullYear(), t.getMonth() + 1, t.getDate(), t.getHours(), t.getMinutes()]).toEqual([y, mo, d, h, mi]);
    expect(r.rawMatch).toBe(raw);
  });

  it.each(["case-20240314-0905.trm", "x_20240230-1000_", "x_20241301-1000_", "x_18991231-1000_", "x_20230229-1000_", "x_20240314-2460_", "", null])(
    "%j is not detected",
    (name) => {
      expect(parseRecordingTimeFromFilename(name).detected).toBe(false);
    },
  );

  it("stores the local time as UTC ISO text", () => {
    const onAccept = vi.fn();
    render(<RecordingStartPrompt parsedTime={parseRecordingTimeFromFilename("c_20240314-0905_.trm")} currentStartTime={null} onAccept={onAccept} onDismiss={() => {}} />);
    expect(screen.getByText("03/14/2024, 09:05:00")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Set Start Time" }));
    expect(onAccept).toHaveBeenCalledWith(zone === "UTC" ? "2024-03-14T09:05:00.000Z" : "2024-03-14T08:05:00.000Z");
    expect(screen.queryByText("Recording Time Detected")).toBeNull();
  });
});

describe("RecordingStartPrompt", () => {
  const parsed = parseRecordingTimeFromFilename("c_20240314-0905_.trm");
  const at = (offsetMs: number) => (parsed.detected ? new Date(parsed.timestamp.getTime() + offsetMs).toISOString() : "");

  it.each([
    ["30 s away", at(30_000), false],
    ["the same time", at(0), false],
    ["2 minutes earlier", at(-120_000), true],
    ["unreadable", "soon", true],
  ])("with a stored start %s", (_name, current, shown) => {
    render(<RecordingStartPrompt parsedTime={parsed} currentStartTime={current} onAccept={() => {}} onDismiss={() => {}} />);
    expect(screen.queryByText("Recording Time Detected") !== null).toBe(shown);
  });

  it("Not Now hides it and reports the dismissal", () => {
    const onDismiss = vi.fn();
    render(<RecordingStartPrompt parsedTime={parsed} currentStartTime={null} onAccept={() => {}} onDismiss={onDismiss} />);
    fireEvent.click(screen.getByRole("button", { name: "Not Now" }));
    expect(onDismiss).toHaveBeenCalledTimes(1);
    expect(screen.queryByText("Recording Time Detected")).toBeNull();
  });
});

describe("SuggestedSplitHint", () => {
  const SEGMENTS = [{ start: 0 }, { start: 12 }, { start: 30 }];

  function setup(at: number) {
    const store = createAudioSyncStore();
    store.actions.setTimeExternal(at, "test");
    const onSplitAt = vi.fn();
    function Host() {
      useKeyScope("proofreader");
      return <SuggestedSplitHint speakerSegments={SEGMENTS} onSplitAt={onSplitAt} />;
    }
    render(
      <AudioSyncProvider store={store}>
        <Host />
        <input data-testid="field" />
        <div data-testid="editor" contentEditable suppressContentEditableWarning />
      </AudioSyncProvider>,
    );
    const ctrlS = (testId: string, init: KeyboardEventInit = {}) => {
      const e = new KeyboardEvent("keydown", { key: "s", ctrlKey: true, bubbles: true, cancelable: true, ...init });
      act(() => void screen.getByTestId(testId).dispatchEvent(e));
      return e.defaultPrevented;
    };
    return { store, onSplitAt, ctrlS };
  }

  it.each([
    [5, "0:12"],
    [12, null],
    [25, "0:30"],
  ])("with the playhead at %s s suggests %s", (at, shown) => {
    setup(at);
    const box = document.querySelector("[data-suggested-split]");
    expect(box ? box.querySelector("strong")!.textContent : null).toBe(shown);
  });

  it("Ctrl+S splits from the editor but not from an input, and Cmd+S or Shift is left alone", () => {
    const s = setup(5);
    expect(s.ctrlS("field")).toBe(false);
    expect(s.ctrlS("editor", { key: "S", shiftKey: true })).toBe(false);
    expect(s.ctrlS("editor", { ctrlKey: false, metaKey: true })).toBe(false);
    expect(s.onSplitAt).not.toHaveBeenCalled();
    expect(s.ctrlS("editor")).toBe(true);
    expect(s.onSplitAt).toHaveBeenCalledWith(12);
    expect(s.store.getSnapshot().currentTime).toBe(12);
  });

  it("never suggests the first segment's start", () => {
    const store = createAudioSyncStore();
    render(
      <AudioSyncProvider store={store}>
        <SuggestedSplitHint speakerSegments={[{ start: 4 }, { start: 8 }]} onSplitAt={() => {}} />
      </AudioSyncProvider>,
    );
    expect(document.querySelector("[data-suggested-split] strong")!.textContent).toBe("0:08");
  });

  it("without a suggestion Ctrl+S stays with the browser", () => {
    const s = setup(12);
    expect(s.ctrlS("editor")).toBe(false);
  });
});
