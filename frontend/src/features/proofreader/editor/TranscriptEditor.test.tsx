import { act, fireEvent, render, screen } from "@testing-library/react";
import { useMemo, useState } from "react";
import { describe, expect, it, vi } from "vitest";
import type { WordJson } from "@qeb/pipeline";
import { $getRoot, $getSelection, $isRangeSelection, type ElementNode, type LexicalEditor } from "lexical";
import { paragraphsFromWords } from "./blocks";
import { AudioSyncProvider, useAudioSync, type AudioSyncValue } from "@/features/playback/audioSync";
import { SyncedTranscriptEditor } from "./SyncedTranscriptEditor";
import type { TranscriptRenameRequest } from "./UnifiedTranscript";

const w = (word: string, start: number, end: number, extra: Partial<WordJson> = {}): WordJson => ({ word, start, end, ...extra });

function Harness(props: { initial: WordJson[]; onSave: (w: WordJson[]) => void; onRename?: (r: TranscriptRenameRequest) => void; onSync: (s: AudioSyncValue) => void; channels?: Set<number> }) {
  const [words, setWords] = useState(props.initial);
  const paragraphs = useMemo(() => paragraphsFromWords(words), [words]);
  props.onSync(useAudioSync());
  return (
    <SyncedTranscriptEditor
      words={words}
      setLocalWords={setWords}
      onWordsChange={(list) => {
        setWords(list);
        props.onSave(list);
      }}
      speakerParagraphs={paragraphs}
      enabledChannelIndices={props.channels ?? null}
      onSpeakerRenameFromTranscript={props.onRename}
    />
  );
}

function mount(initial: WordJson[], extra: { channels?: Set<number>; onRename?: (r: TranscriptRenameRequest) => void } = {}) {
  let sync!: AudioSyncValue;
  const onSave = vi.fn();
  const view = render(
    <AudioSyncProvider>
      <Harness initial={initial} onSave={onSave} onSync={(s) => (sync = s)} {...extra} />
    </AudioSyncProvider>,
  );
  const editorOf = (i: number) => (view.container.querySelector(`[data-proofreader-plain-transcript][data-proofreader-block-index="${i}"] .lex-segment-ce`) as unknown as { __lexicalEditor: LexicalEditor }).__lexicalEditor;
  return { view, onSave, sync: () => sync, editorOf };
}

describe("transcript editor", () => {
  const words = () => [
    w("good", 42.0, 42.3, { speaker: "A", channel: 0 }),
    w("morning", 42.3, 42.8, { speaker: "A", channel: 0 }),
    w("thank", 125.4, 125.7, { speaker: "B", channel: 1 }),
    w("you", 125.7, 126, { speaker: "B", channel: 1 }),
  ];

  it("shows one block per speaker with its gutter time; a gutter click seeks before the block", () => {
    const m = mount(words());
    expect(screen.getByText("0:42")).toBeTruthy();
    fireEvent.click(screen.getByTitle("Seek to 2:05"));
    expect(m.sync().currentTime).toBeCloseTo(125.2, 9);
  });

  it("a plain click in a block replays the block from its start and clears the selection", async () => {
    const m = mount(words());
    act(() => m.sync().setSelection({ start: 1, end: 2 }, "test"));
    const ce = m.view.container.querySelectorAll(".lex-segment-ce")[0]!;
    vi.useFakeTimers();
    try {
      fireEvent.click(ce);
      act(() => void vi.advanceTimersByTime(1));
    } finally {
      vi.useRealTimers();
    }
    expect(m.sync().currentTime).toBeCloseTo(41.8, 9);
    expect(m.sync().selection).toBeNull();
  });

  it("a rename from a header names the block's words by position", () => {
    const onRename = vi.fn();
    mount(words(), { onRename });
    fireEvent.doubleClick(screen.getByText("B"));
    fireEvent.change(screen.getByLabelText("Rename speaker"), { target: { value: "Witness" } });
    fireEvent.click(screen.getByText("All on channel 2"));
    expect(onRename).toHaveBeenCalledWith({ newLabel: "Witness", scope: "allChannel", channelIndex: 1, originalLabel: "B", globalWordIndices: [2, 3] });
  });

  it("shows no block for a paragraph whose words are all on a hidden channel", () => {
    const m = mount(words(), { channels: new Set([0]) });
    expect(m.view.container.querySelectorAll(".proofreader-unified-transcript-body > [data-proofreader-block-index]")).toHaveLength(1);
  });

  it("while the playhead moves inside one block, only that block's words are restyled", async () => {
    const many = Array.from({ length: 12 }, (_, b) => Array.from({ length: 5 }, (_, k) => w(`w${b}_${k}`, b * 10 + k, b * 10 + k + 0.9, { speaker: b % 2 ? "A" : "B" }))).flat();
    const m = mount(many);
    act(() => m.sync().setTimeExternal(30.5, "controlbar-rAF"));
    const touched = new Set<string>();
    const obs = new MutationObserver((records) => {
      for (const r of records) touched.add((r.target as HTMLElement).closest("[data-proofreader-block-index]")?.getAttribute("data-proofreader-block-index") ?? "?");
    });
    obs.observe(m.view.container, { attributes: true, subtree: true, attributeFilter: ["style", "data-proofreader-active-word"] });
    for (let t = 30.6; t < 34.9; t += 0.1) act(() => m.sync().setTimeExternal(t, "controlbar-rAF"));
    await Promise.resolve();
    obs.disconnect();
    expect([...touched]).toEqual(["3"]);
    expect(m.view.container.querySelectorAll('[data-proofreader-active-word="1"]')).toHaveLength(1);
  });

  it("the gutter playhead follows every tick, also inside one word, and moves to the block holding it", () => {
    const m = mount([w("a", 50, 59.5, { speaker: "A" }), w("statement", 59.5, 61, { speaker: "A" }), w("thank", 125.4, 125.7, { speaker: "B" })]);
    const marker = () => [...m.view.container.querySelectorAll<HTMLElement>('[title^="Playhead"]')].map((el) => [el.closest("[data-block-key]")?.getAttribute("data-proofreader-block-index"), el.title]);
    act(() => m.sync().setTimeExternal(59.6, "controlbar-rAF"));
    expect(marker()).toEqual([["0", "Playhead 0:59"]]);
    act(() => m.sync().setTimeExternal(60.2, "controlbar-rAF"));
    expect(marker()).toEqual([["0", "Playhead 1:00"]]);
    expect([...m.view.container.querySelectorAll('[data-proofreader-active-word="1"]')].map((e) => e.textContent)).toEqual(["statement"]);
    act(() => m.sync().setTimeExternal(125.5, "controlbar-rAF"));
    expect(marker()).toEqual([["1", "Playhead 2:05"]]);
    expect([...m.view.container.querySelectorAll('[data-proofreader-active-word="1"]')].map((e) => e.textContent)).toEqual(["thank"]);
  });

  it("badges a mixed-channel block with its majority channel and offers no all-on-channel number", () => {
    mount([w("a", 0, 1, { speaker: "A", channel: 1 }), w("b", 1, 2, { speaker: "A", channel: 1 }), w("c", 2, 3, { speaker: "A", channel: 2 })], { onRename: vi.fn() });
    expect(screen.getByTitle("Recorder channel 2")).toBeTruthy();
    fireEvent.doubleClick(screen.getByText("A"));
    expect(screen.getByText("All on channel")).toHaveProperty("disabled", true);
  });

  it("clearing a block's text takes its words out of the transcript", () => {
    const m = mount(words());
    const ce = m.view.container.querySelectorAll(".lex-segment-ce")[1]! as HTMLElement;
    const editor = m.editorOf(1);
    vi.useFakeTimers();
    try {
      fireEvent.focusIn(ce);
      act(() => editor.update(() => ($getRoot().getFirstChild() as ElementNode).getChildren().forEach((c) => c.remove()), { discrete: true }));
      act(() => void vi.advanceTimersByTime(400));
    } finally {
      vi.useRealTimers();
    }
    expect(m.onSave).toHaveBeenCalledTimes(1);
    expect(m.onSave.mock.calls[0]![0].map((x: WordJson) => x.word)).toEqual(["good", "morning"]);
    expect(m.view.container.querySelectorAll(".proofreader-unified-transcript-body > [data-proofreader-block-index]")).toHaveLength(1);
  });

  it("Arrow up at the start of a block moves to the end of the previous one; Delete at a block's end is held", async () => {
    const m = mount(words());
    const ces = m.view.container.querySelectorAll<HTMLElement>(".lex-segment-ce");
    fireEvent.focusIn(ces[1]!);
    act(() => m.editorOf(1).update(() => $getRoot().selectStart(), { discrete: true }));
    const up = new KeyboardEvent("keydown", { key: "ArrowUp", bubbles: true, cancelable: true });
    act(() => void ces[1]!.dispatchEvent(up));
    expect(up.defaultPrevented).toBe(true);
    await act(async () => await new Promise((r) => setTimeout(r, 20)));
    const sel = m.editorOf(0).getEditorState().read(() => {
      const s = $getSelection();
      return $isRangeSelection(s) ? [s.anchor.getNode().getTextContent(), s.anchor.offset] : null;
    });
    expect(sel).toEqual(["morning", 7]);
    // Already at block 0: nothing special happens.
    fireEvent.focusIn(ces[0]!);
    act(() => m.editorOf(0).update(() => $getRoot().selectStart(), { discrete: true }));
    const up0 = new KeyboardEvent("keydown", { key: "ArrowUp", bubbles: true, cancelable: true });
    act(() => void ces[0]!.dispatchEvent(up0));
    expect(up0.defaultPrevented).toBe(false);
    act(() => m.editorOf(0).update(() => $getRoot().selectEnd(), { discrete: true }));
    const del = new KeyboardEvent("keydown", { key: "Delete", bubbles: true, cancelable: true });
    act(() => void ces[0]!.dispatchEvent(del));
    expect(del.defaultPrevented).toBe(true);
  });

  it("says so when there are no words", () => {
    mount([]);
    expect(screen.getByText("No words in this transcript.")).toBeTruthy();
  });
});
