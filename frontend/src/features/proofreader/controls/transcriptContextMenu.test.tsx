import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AudioSyncProvider, createAudioSyncStore } from "@/features/playback/audioSync";
import { MediaPlatformProvider } from "@/features/playback/mediaPlatform";
import { fakeMediaPlatform } from "@/features/playback/testMedia";
import { installRecordingCanvas } from "@/features/playback/waveform/testCanvas";
import { programActions } from "@/shared/actions";
import { formatMenuTime, menuPlacement, wordsInRange } from "../state/rangeWords";
import { TranscriptContextMenu, type TranscriptContextMenuProps } from "./TranscriptContextMenu";

const WORDS = [
  { word: "<script>alert(1)</script>", start: 1, end: 2 },
  { word: "two", start: "3", end: "4" },
  { word: "point", start: 6 },
  { word: "far", start: 20, end: 21 },
];

beforeEach(() => Object.assign(window, { innerWidth: 1000, innerHeight: 600 }));
afterEach(() => vi.restoreAllMocks());

describe("words of a range", () => {
  it.each([
    ["numeric text counts", { start: 3.5, end: 3.6 }, ["two"]],
    ["a word without an end is a point inside the range", { start: 5, end: 7 }, ["point"]],
    ["a point at the range's start is outside", { start: 6, end: 7 }, []],
    ["a gap holds nothing", { start: 8, end: 19 }, []],
    ["an empty range holds nothing", { start: 3, end: 3 }, []],
  ])("%s", (_name, range, expected) => {
    expect(wordsInRange(WORDS, range).map((w) => w.word)).toEqual(expected);
  });

  it("a word without a start counts from 0", () => {
    expect(wordsInRange([{ end: 1 }], { start: 0.5, end: 2 })).toHaveLength(1);
  });

  it("places the menu inside the window and writes the header times", () => {
    expect(menuPlacement(995, 598, { width: 1000, height: 600 })).toEqual({ left: 732, top: 592 });
    expect(menuPlacement(-5, -20, { width: 1000, height: 600 })).toEqual({ left: 8, top: 8 });
    expect([formatMenuTime(65.9), formatMenuTime(5)]).toEqual(["1:05", "0:05"]);
  });
});

function setup(props: Partial<TranscriptContextMenuProps> = {}, selection: { start: number; end: number } | null = { start: 0.5, end: 4.5 }) {
  const store = createAudioSyncStore();
  if (selection) store.actions.setSelection(selection, "test");
  const media = fakeMediaPlatform();
  render(
    <MediaPlatformProvider platform={media.platform}>
      <AudioSyncProvider store={store}>
        <TranscriptContextMenu localWords={WORDS} {...props}>
          <p data-testid="word">word</p>
          <div data-proofreader-plain-transcript="true">
            <p data-testid="plain">plain</p>
          </div>
        </TranscriptContextMenu>
      </AudioSyncProvider>
    </MediaPlatformProvider>,
  );
  const rightClick = (testId = "word") => !fireEvent.contextMenu(screen.getByTestId(testId), { clientX: 100, clientY: 100 });
  const menu = () => screen.queryByRole("menu");
  const item = (name: string | RegExp) => within(menu()!).getByRole("menuitem", { name });
  const items = () => within(menu()!).getAllByRole("menuitem").map((i) => i.textContent);
  return { store, media, rightClick, menu, item, items, user: userEvent.setup() };
}

describe("TranscriptContextMenu", () => {
  it.each([
    ["no selection", null, false],
    ["Shift held", { start: 0.5, end: 4.5 }, true],
  ])("leaves the browser's menu alone with %s", (_name, selection, shiftKey) => {
    const s = setup({}, selection);
    expect(!fireEvent.contextMenu(screen.getByTestId("plain"), { clientX: 100, clientY: 100, shiftKey })).toBe(false);
    expect(s.menu()).toBeNull();
  });

  it("opens over the words of an editor block", () => {
    const s = setup();
    expect(s.rightClick("plain")).toBe(true);
    expect(s.menu()).not.toBeNull();
  });

  it("opens over a selection and shows the words as JSON text in the inspector", async () => {
    const s = setup({ onCopyQA: vi.fn() });
    expect(s.rightClick()).toBe(true);
    expect(within(s.menu()!).getByText("0:00 – 0:04")).toBeTruthy();
    await s.user.click(s.item("Inspect highlighted words JSON"));
    expect(s.menu()).toBeNull();
    const inspector = screen.getByRole("dialog", { name: "Selection · word timings (JSON)" });
    const shown = JSON.parse(inspector.querySelector("pre")!.textContent!);
    expect(shown).toEqual({ source: "contextMenu", timeRangeSec: { start: 0.5, end: 4.5 }, wordCount: 2, words: WORDS.slice(0, 2) });
    expect(inspector.querySelector("script")).toBeNull();
  });

  it("over a gap, inspecting and both Q&A items are greyed out", () => {
    const s = setup({ onCopyQA: vi.fn(), onConvertQA: vi.fn() }, { start: 8, end: 19 });
    s.rightClick();
    for (const name of ["Inspect highlighted words JSON", "Copy as Q&A", "Convert to Q&A (in-place)"]) {
      expect(s.item(name).getAttribute("aria-disabled")).toBe("true");
    }
  });

  it("a blank speaker answer changes nothing and keeps the menu; a real one renames the range", async () => {
    const rename = vi.fn();
    const prompt = vi.spyOn(window, "prompt").mockReturnValueOnce("   ").mockReturnValueOnce(" CH-1234 ");
    const s = setup({ onRenameSpeakerForTimeRange: rename });
    s.rightClick();
    await s.user.click(s.item("Change speaker for selection…"));
    expect(rename).not.toHaveBeenCalled();
    expect(s.menu()).not.toBeNull();
    await s.user.click(s.item("Change speaker for selection…"));
    expect(prompt).toHaveBeenCalledWith("New speaker label for selected words (e.g. CH-1234):", "");
    expect(rename).toHaveBeenCalledWith({ start: 0.5, end: 4.5 }, "CH-1234");
  });

  it("while a copy runs both copy items are busy and convert stays usable; a failure keeps the menu", async () => {
    let finish: (ok: boolean) => void = () => {};
    vi.spyOn(console, "error").mockImplementation(() => {});
    const onCopyQA = vi.fn(() => new Promise<void>((resolve, reject) => (finish = (ok) => (ok ? resolve() : reject(new Error("llm down"))))));
    const s = setup({ onCopyQA, onConvertQA: vi.fn() });
    s.rightClick();
    await s.user.click(s.item("Copy as Q&A"));
    expect(s.item("Copy as Q&A").getAttribute("aria-disabled")).toBe("true");
    expect(s.item("Convert to Q&A (in-place)").getAttribute("aria-disabled")).toBeNull();
    await act(async () => finish(false));
    expect(s.item("Copy as Q&A").getAttribute("aria-disabled")).toBeNull();
    await s.user.click(s.item("Copy as Q&A"));
    await act(async () => finish(true));
    expect(s.menu()).toBeNull();
    expect(onCopyQA).toHaveBeenLastCalledWith({ start: 0.5, end: 4.5 });
  });

  it("the floating Q&A button works on the live selection", async () => {
    const s = setup({ onCopyQA: vi.fn() });
    await s.user.click(screen.getByTitle("Q&A actions for selection"));
    await s.user.click(s.item("Inspect highlighted words JSON"));
    const inspector = screen.getByRole("dialog", { name: "Selection · word timings (JSON)" });
    expect(JSON.parse(inspector.querySelector("pre")!.textContent!)).toMatchObject({ source: "floating", wordCount: 2 });
  });

  it("with the listen trail off, removing proof is listed but disabled; channel items name their channel", () => {
    const s = setup({
      onRemoveProofForRange: vi.fn(),
      listenTrailEnabled: false,
      onRetranscribeChannelRange: vi.fn(),
      retranscribeChannelOptions: [
        { index: 0, label: "Judge" },
        { index: 1, label: " " },
      ],
    });
    s.rightClick();
    expect(s.item("Remove proof (clear green) for selection").getAttribute("aria-disabled")).toBe("true");
    expect(within(s.menu()!).getAllByRole("menuitem").map((i) => i.textContent)).toContain("Retranscribe · Channel 2");
    expect(s.item("Retranscribe · Judge")).toBeTruthy();
  });

  it.each([
    ["a single mix file", { src: "http://fs/mix.mp3" }, true],
    ["a chunked mix (no one file)", { src: null }, false],
    ["no mix at all", undefined, false],
  ])("offers the range preview with %s: %s", (_name, previewAudio, offered) => {
    const s = setup({ previewAudio, onRetranscribeMixRange: vi.fn() });
    s.rightClick();
    expect(s.items().includes("Play selection (preview)")).toBe(offered);
  });

  it("Play selection (preview) closes the menu and opens the preview of the menu's range where the menu was", async () => {
    installRecordingCanvas();
    const s = setup({ previewAudio: { src: "http://fs/mix.mp3", mixPeaks: null }, onRetranscribeMixRange: vi.fn() });
    s.rightClick();
    expect(s.items().slice(0, 2)).toEqual(["Play selection (preview)", "Retranscribe (mix)"]);
    await s.user.click(s.item("Play selection (preview)"));
    expect(s.menu()).toBeNull();
    const preview = screen.getByRole("dialog", { name: "Selection audio preview" });
    expect(within(preview).getByText("Mix · 0:00.50 – 0:04.50")).toBeTruthy();
    expect([preview.style.left, preview.style.top]).toEqual(["100px", "110px"]);
    expect(s.media.audios.at(-1)!.src).toBe("http://fs/mix.mp3");
    // The page's playhead and selection are left as they were.
    expect(s.store.getSnapshot()).toMatchObject({ currentTime: 0, selection: { start: 0.5, end: 4.5 } });
    await s.user.click(within(preview).getByRole("button", { name: "Close preview" }));
    expect(screen.queryByRole("dialog", { name: "Selection audio preview" })).toBeNull();
  });

  it("lists an action another part registers for the menu, in its group", async () => {
    const run = vi.fn();
    programActions.register([{ id: "test-range-note", owner: "test", label: "Note this range", group: "proof", surfaces: ["transcriptMenu"], run }]);
    const s = setup({ onRemoveProofForRange: vi.fn(), onCopyQA: vi.fn() });
    s.rightClick();
    expect(s.items()).toEqual(["Remove proof (clear green) for selection", "Note this range", "Inspect highlighted words JSON", "Copy as Q&A"]);
    await s.user.click(s.item("Note this range"));
    expect(run).toHaveBeenCalledWith(expect.objectContaining({ range: { start: 0.5, end: 4.5 }, anchor: { left: 100, top: 104 } }), { source: "menu" });
  });
});
