import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { WordJson } from "@qeb/pipeline";
import { AudioSyncProvider } from "@/features/playback/audioSync";
import type { SelectionAlternative } from "../state/reviewData";
import { paragraphsFromWords } from "./blocks";
import { blockIndexOfRange } from "./blockTimes";
import { SyncedTranscriptEditor } from "./SyncedTranscriptEditor";

const w = (word: string, start: number, speaker: string, extra: Partial<WordJson> = {}): WordJson => ({ word, start, end: start + 0.4, speaker, ...extra });

const alt = (id: string, start: number, end: number, text: string, extra: Partial<SelectionAlternative> = {}): SelectionAlternative => ({
  kind: "alt-transcription",
  id,
  createdAt: "2026-03-05T09:00:00.000Z",
  source: "mix",
  range: { start, end },
  channelIndex: null,
  words: text.split(" ").map((t, i) => w(t, start + i * 0.5, "SPEAKER_00")),
  ...extra,
});

describe("the block an alternative is shown beside", () => {
  const blocks = [
    { rowStart: 0, rowEnd: 10 },
    { rowStart: 20, rowEnd: 30 },
    { rowStart: 40, rowEnd: 50 },
  ];
  it.each([
    ["inside a block", { start: 22, end: 24 }, 1],
    ["across two blocks: the first", { start: 8, end: 22 }, 0],
    ["touching a block's end only: the next", { start: 10, end: 12 }, 0],
    ["in a gap: the nearest", { start: 36, end: 39 }, 2],
    ["after the last block", { start: 90, end: 91 }, 2],
  ])("%s", (_, range, expected) => expect(blockIndexOfRange(blocks, range)).toBe(expected));
  it("none without blocks", () => expect(blockIndexOfRange([], { start: 1, end: 2 })).toBe(-1));
});

function mount(words: WordJson[], alternatives: SelectionAlternative[], onUse = vi.fn(), onDismiss = vi.fn()) {
  const view = render(
    <AudioSyncProvider>
      <SyncedTranscriptEditor
        words={words}
        setLocalWords={() => {}}
        speakerParagraphs={paragraphsFromWords(words)}
        alternatives={alternatives}
        onUseAlternative={onUse}
        onDismissAlternative={onDismiss}
        channelLabels={["Judge", "Counsel"]}
      />
    </AudioSyncProvider>,
  );
  const card = (id: string) => view.container.querySelector<HTMLElement>(`[data-proofreader-alt-id="${id}"]`);
  const blockOf = (el: HTMLElement | null) => el?.closest<HTMLElement>("[data-block-key]")?.dataset.proofreaderBlockIndex;
  return { view, card, blockOf, onUse, onDismiss };
}

describe("alternatives in the transcript", () => {
  const words = [w("good", 1, "A"), w("morning", 1.5, "A"), w("thank", 5, "B"), w("you", 5.5, "B")];

  it("shows each under the block of its passage, with its source, range and words", () => {
    const m = mount(words, [alt("alt_1", 5, 6, "thank you kindly"), alt("alt_2", 1, 2, "good evening", { source: "channel", channelIndex: 0 })]);
    expect(m.blockOf(m.card("alt_1"))).toBe("1");
    expect(m.blockOf(m.card("alt_2"))).toBe("0");
    const second = within(m.card("alt_2")!);
    expect(second.getByText("good evening")).toBeTruthy();
    expect(second.getByText("from Judge")).toBeTruthy();
    expect(second.getByText("1.0s – 2.0s")).toBeTruthy();
    expect(within(m.card("alt_1")!).getByText("from the mix")).toBeTruthy();
  });

  it("use and dismiss report the alternative; use holds both buttons until its save ends", async () => {
    let finish!: () => void;
    const onUse = vi.fn(() => new Promise<void>((r) => (finish = r)));
    const m = mount(words, [alt("alt_1", 5, 6, "thank you kindly")], onUse);
    const card = within(m.card("alt_1")!);
    fireEvent.click(card.getByText("Use this wording"));
    expect(onUse).toHaveBeenCalledWith("alt_1");
    expect((card.getByText("Dismiss") as HTMLButtonElement).disabled).toBe(true);
    await act(async () => finish());
    expect((card.getByText("Dismiss") as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(card.getByText("Dismiss"));
    expect(m.onDismiss).toHaveBeenCalledWith("alt_1");
  });

  it("a block far down the transcript that holds one is rendered, not left as a spacer", () => {
    // Blocks 100 px apart from the top of the window: those far below stand as spacers.
    const box = vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const top = Number(this.dataset.proofreaderBlockIndex ?? 0) * 100;
      return { top, bottom: top + 100, height: 100, left: 0, right: 800, width: 800, x: 0, y: top, toJSON: () => ({}) };
    });
    try {
      const many = Array.from({ length: 160 }, (_, i) => w(`word${i}`, i, `S${Math.floor(i / 2) % 2}`));
      const m = mount(many, [alt("alt_far", 150, 151, "far away")]);
      const spacers = [...m.view.container.querySelectorAll<HTMLElement>("[data-spacer]")].map((el) => el.dataset.proofreaderBlockIndex);
      expect(spacers).toContain("74");
      expect(spacers).not.toContain("75");
      expect(m.blockOf(m.card("alt_far"))).toBe("75");
    } finally {
      box.mockRestore();
    }
  });

  it("with no words at all, the alternatives still show", () => {
    const m = mount([], [alt("alt_1", 5, 6, "said in silence")]);
    expect(screen.getByText("No words in this transcript.")).toBeTruthy();
    expect(within(m.card("alt_1")!).getByText("said in silence")).toBeTruthy();
  });
});
