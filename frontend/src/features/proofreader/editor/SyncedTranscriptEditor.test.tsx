import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { WordJson } from "@qeb/pipeline";
import { Profiler } from "react";
import { ParagraphActions } from "./ParagraphActions";
import { appTextFor, compareWithReference, ReferenceComparePanel } from "./ReferenceComparePanel";
import { SpeakerChip } from "./SpeakerChip";
import { extendSelectionByClick, playheadChannelHint, SyncedTranscriptEditor } from "./SyncedTranscriptEditor";
import { AudioSyncProvider, useAudioSync, type AudioSyncValue } from "@/features/playback/audioSync";
import { paragraphsFromWords } from "./blocks";

const w = (word: string, start: number, end: number, extra: Partial<WordJson> = {}): WordJson => ({ word, start, end, ...extra });

describe("word clicks", () => {
  it("Shift-clicks extend the selection: 10.0–10.4, then 10.0–12.3, then 9.0–12.3", () => {
    let sel = null as { start: number; end: number } | null;
    let anchor: number | null = null;
    const steps: [number, number][] = [
      [10.0, 10.4],
      [12.0, 12.3],
      [9.0, 9.2],
    ];
    const seen = steps.map(([a, b]) => {
      const r = extendSelectionByClick(sel, anchor, a, b);
      sel = r.selection;
      anchor = r.anchor;
      return [sel.start, sel.end];
    });
    expect(seen).toEqual([
      [10.0, 10.4],
      [10.0, 12.3],
      [9.0, 12.3],
    ]);
  });

  it("with an anchor and no selection, spans the anchor and the word", () => {
    expect(extendSelectionByClick(null, 12, 10.4, 10.0)).toEqual({ selection: { start: 10, end: 12 }, anchor: 12 });
  });
});

describe("playhead channel hint", () => {
  it.each<[string, Parameters<typeof playheadChannelHint>, number | null]>([
    ["live levels with a clear lead", [null, null, 5, true, [0.5, 0.45]], 0],
    ["live levels too close", [null, null, 5, true, [0.5, 0.48]], null],
    ["paused without a stored series", [null, null, 5, false, [0.5, 0.1]], null],
    ["stored series wins, even paused", [[{ ch: 0, rms: [0.1, 0.1] }, { ch: 1, rms: [0.2, 0.9] }], 10, 9, false, null], 1],
    ["stored series at the very end uses the last bin", [[{ ch: 0, rms: [0.9, 0.1] }, { ch: 1, rms: [0.1, 0.5] }], 10, 10, false, null], 1],
  ])("%s", (_n, args, hint) => {
    expect(playheadChannelHint(...args)).toBe(hint);
  });

  it("badges the channel-less block under the playhead with the stored series' channel as it changes", () => {
    const words = [w("a", 0, 4, { speaker: "A" }), w("b", 4, 8, { speaker: "A" }), w("c", 8, 10, { speaker: "B" })];
    let sync!: AudioSyncValue;
    const view = render(
      <AudioSyncProvider>
        <Probe onValue={(v) => (sync = v)} />
        <SyncedTranscriptEditor
          words={words}
          setLocalWords={() => {}}
          speakerParagraphs={paragraphsFromWords(words)}
          channelVolumeSeries={[{ ch: 0, rms: [0.9, 0.9, 0.1, 0.1, 0.9] }, { ch: 1, rms: [0.1, 0.1, 0.9, 0.9, 0.1] }]}
          volumeHintDurationSec={10}
        />
      </AudioSyncProvider>,
    );
    const badges = () => [...view.container.querySelectorAll<HTMLElement>('[title^="Recorder channel"]')].map((el) => [el.closest("[data-block-key]")?.getAttribute("data-proofreader-block-index"), el.title]);
    act(() => sync.setTimeExternal(1, "controlbar-rAF"));
    expect(badges()).toEqual([["0", "Recorder channel 1"]]);
    act(() => sync.setTimeExternal(5, "controlbar-rAF"));
    expect(badges()).toEqual([["0", "Recorder channel 2"]]);
    act(() => sync.setTimeExternal(9, "controlbar-rAF"));
    expect(badges()).toEqual([["1", "Recorder channel 1"]]);
  });
});

function Probe({ onValue }: { onValue: (v: AudioSyncValue) => void }) {
  onValue(useAudioSync());
  return null;
}

describe("paragraph actions", () => {
  const paragraphs = paragraphsFromWords([w("a", 1, 2, { speaker: "A" }), w("b", 2, 3, { speaker: "A\u200B" }), w("c", 3, 4, { speaker: "B" })]);

  function mount() {
    let sync!: AudioSyncValue;
    const onSplit = vi.fn();
    const onMerge = vi.fn();
    const renders = { count: 0 };
    render(
      <AudioSyncProvider>
        <Probe onValue={(v) => (sync = v)} />
        <Profiler id="actions" onRender={() => void renders.count++}>
          <ParagraphActions speakerParagraphs={paragraphs} onSplitAtCursor={onSplit} onMergeWithNext={onMerge} />
        </Profiler>
      </AudioSyncProvider>,
    );
    return { sync: () => sync, onSplit, onMerge, renders };
  }

  it("before the first paragraph: jump targets the first, merge is disabled", () => {
    const m = mount();
    expect(screen.getByText("Merge with next")).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByText("Jump to segment"));
    expect(m.sync().currentTime).toBeCloseTo(0.8, 9);
  });

  it("a boundary time belongs to the earlier paragraph; merging names its start", () => {
    const m = mount();
    act(() => m.sync().seek(2, "test"));
    fireEvent.click(screen.getByText("Merge with next"));
    expect(m.onMerge).toHaveBeenCalledWith(1);
    fireEvent.click(screen.getByText("Split at playhead"));
    expect(m.onSplit).toHaveBeenCalledWith(2);
    act(() => m.sync().seek(2.5, "test"));
    expect(screen.getByText("Merge with next")).toHaveProperty("disabled", true);
  });

  it("renders again when the playhead enters another paragraph, not as it plays on, and splits where it is at the click", () => {
    const m = mount();
    act(() => m.sync().seek(1.2, "test"));
    const before = m.renders.count;
    for (const t of [1.3, 1.45, 1.6, 1.7]) act(() => m.sync().setTimeExternal(t, "test"));
    expect(m.renders.count).toBe(before);
    fireEvent.click(screen.getByText("Split at playhead"));
    expect(m.onSplit).toHaveBeenCalledWith(1.7);
    act(() => m.sync().setTimeExternal(2.5, "test"));
    expect(m.renders.count).toBe(before + 1);
  });
});

describe("reference comparison", () => {
  const words = [w("hello", 0, 1), w("world", 1, 2)];
  it("without a reference the whole app text is added", () => {
    const parts = compareWithReference(null, "hello world");
    expect(parts.map((p) => [!!p.added, !!p.removed, p.value])).toEqual([[true, false, "hello world"]]);
  });

  it("the export variant goes through the speakers-text export", () => {
    const render = vi.fn(() => "A: hello world");
    expect(appTextFor({ compareVariant: "exportFormatted", localWords: words, speakerParagraphs: [], exportTemplate: "{speakerName}: {text}", exportBlankLineBetweenParagraphs: true, renderSpeakerText: render })).toBe("A: hello world");
    expect(render).toHaveBeenCalledWith([], "{speakerName}: {text}", { blankLineBetweenParagraphs: true });
  });

  it("shows reference text as text, never as markup", () => {
    const { container } = render(
      <ReferenceComparePanel
        referencePath="/x/a.debug.txt"
        referenceContent={"<b>hello</b>\nworld"}
        referenceError={null}
        conventionReferencePath={null}
        onLoadReference={() => {}}
        onPickReferenceFile={() => {}}
        localWords={words}
        speakerParagraphs={[]}
        compareVariant="fullText"
        onCompareVariantChange={() => {}}
        exportTemplate=""
        exportBlankLineBetweenParagraphs={false}
        renderSpeakerText={() => ""}
      />,
    );
    expect(container.querySelector("b")).toBeNull();
    expect(screen.getByText("Reference: /x/a.debug.txt")).toBeTruthy();
    expect(container.querySelector(".bg-green-900\\/50")?.textContent).toBe("hello world");
  });
});

describe("speaker chip", () => {
  it("renames the block with the trimmed name, once per opening", () => {
    const onRename = vi.fn();
    render(<SpeakerChip speaker="SPEAKER_01" channelDotIndex={0} channelLabel="Judge" dominantChannelIndex={0} onSpeakerRename={onRename} isFirst />);
    expect(screen.getByTitle("Recorder channel 1 · Judge")).toBeTruthy();
    fireEvent.doubleClick(screen.getByTitle("SPEAKER_01 — double-click to rename"));
    const field = screen.getByLabelText("Rename speaker");
    fireEvent.change(field, { target: { value: "  Witness 2 " } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(onRename).toHaveBeenCalledExactlyOnceWith({ newLabel: "Witness 2", scope: "segment" });
    expect(screen.queryByLabelText("Rename speaker")).toBeNull();
  });

  it("keeps the editor open on an empty name and closes on Escape without a request", () => {
    const onRename = vi.fn();
    render(<SpeakerChip speaker="A" channelDotIndex={null} channelLabel={null} dominantChannelIndex={null} onSpeakerRename={onRename} isFirst={false} />);
    fireEvent.doubleClick(screen.getByText("A"));
    fireEvent.change(screen.getByLabelText("Rename speaker"), { target: { value: "  " } });
    fireEvent.click(screen.getByText("This segment"));
    expect(screen.getByLabelText("Rename speaker")).toBeTruthy();
    expect(screen.getByText("All on channel")).toHaveProperty("disabled", true);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByLabelText("Rename speaker")).toBeNull();
    fireEvent.doubleClick(screen.getByText("A"));
    expect(screen.getByLabelText("Rename speaker")).toHaveProperty("value", "A");
    expect(onRename).not.toHaveBeenCalled();
  });

  it("offers all-on-channel with the channel number", () => {
    const onRename = vi.fn();
    render(<SpeakerChip speaker="A" channelDotIndex={2} channelLabel={null} dominantChannelIndex={2} onSpeakerRename={onRename} isFirst />);
    fireEvent.doubleClick(screen.getByText("A"));
    fireEvent.change(screen.getByLabelText("Rename speaker"), { target: { value: "Clerk" } });
    fireEvent.click(screen.getByText("All on channel 3"));
    expect(onRename).toHaveBeenCalledWith({ newLabel: "Clerk", scope: "allChannel" });
  });

  it("without a rename handler there is no tooltip and no editor", () => {
    render(<SpeakerChip speaker="A" channelDotIndex={null} channelLabel={null} dominantChannelIndex={null} isFirst />);
    const label = screen.getByText("A").parentElement!;
    expect(label.getAttribute("title")).toBeNull();
    fireEvent.doubleClick(label);
    expect(screen.queryByLabelText("Rename speaker")).toBeNull();
  });
});
