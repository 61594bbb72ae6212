// What a heard mark re-renders on the real page: the transcript shows it, while the parts that
// show no heard state (the range menu with its inspector dialog and preview, the hotkeys, the
// structure tab) stay as they were, and still follow real edits.
import { act, waitFor } from "@testing-library/react";
import { createElement, type ComponentType } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { WordJson } from "@qeb/pipeline";
import type { Transcript } from "@/api/records";
import { useAudioSyncActions } from "@/features/playback";
import { debugPanelStore } from "@/shared/store/pageStores";
import { createFakeNative } from "@/test/fakeNative";
import { renderApp } from "@/test/renderApp";
import { WORD_STYLES } from "../editor/wordStyles";
import { resetWordSaveQueues } from "../state/wordSaveQueue";
import type { ProofreaderStore } from "../store/proofreaderStore";

const probe = vi.hoisted(() => ({
  renders: {} as Record<string, number>,
  store: null as ProofreaderStore | null,
  cleanupWords: null as readonly WordJson[] | null,
  applyCleanup: null as ((words: WordJson[]) => void) | null,
  sync: null as ReturnType<typeof useAudioSyncActions> | null,
}));

/** The component, counting its renders under `name`. */
function counted<P extends object>(name: string, Inner: ComponentType<P>, also?: () => void): ComponentType<P> {
  return function Counted(props: P) {
    also?.();
    probe.renders[name] = (probe.renders[name] ?? 0) + 1;
    return createElement(Inner, props);
  };
}

vi.mock("../store/useProofreaderSession", async (original) => {
  const m = await original<typeof import("../store/useProofreaderSession")>();
  return { ...m, useProofreaderSession: (...args: Parameters<typeof m.useProofreaderSession>) => (probe.store = m.useProofreaderSession(...args)) };
});
vi.mock("../controls/TranscriptContextMenu", async (original) => {
  const m = await original<typeof import("../controls/TranscriptContextMenu")>();
  return { ...m, TranscriptContextMenu: counted("menu", m.TranscriptContextMenu) };
});
vi.mock("../panels/WordJsonInspector", async (original) => {
  const m = await original<typeof import("../panels/WordJsonInspector")>();
  return { ...m, WordJsonInspector: counted("inspector", m.WordJsonInspector) };
});
vi.mock("../controls/ProofreaderHotkeys", async (original) => {
  const m = await original<typeof import("../controls/ProofreaderHotkeys")>();
  return { ...m, ProofreaderHotkeys: counted("hotkeys", m.ProofreaderHotkeys, () => void (probe.sync = useAudioSyncActions())) };
});
vi.mock("@/features/cleanup", async (original) => {
  const m = await original<typeof import("@/features/cleanup")>();
  const Panel = (props: { words: readonly WordJson[]; onApplyWords: (words: WordJson[]) => void }) => {
    probe.cleanupWords = props.words;
    probe.applyCleanup = props.onApplyWords;
    return null;
  };
  return { ...m, TextCleanupPanel: counted("cleanup", Panel) };
});
vi.mock("../editor/ParagraphActions", async (original) => {
  const m = await original<typeof import("../editor/ParagraphActions")>();
  return { ...m, ParagraphActions: counted("structure", m.ParagraphActions) };
});

// Two speakers taking turns every five words, a word a second.
const WORDS: WordJson[] = Array.from({ length: 40 }, (_, i) => ({ word: `w${i}`, start: i, end: i + 0.8, speaker: Math.floor(i / 5) % 2 ? "SPEAKER_01" : "SPEAKER_00" }));

async function openPage(tab: "structure" | "textTools" = "structure") {
  const stored = { id: "t1", filename: "hearing.mp3", status: "COMPLETED", createdAt: "2026-03-05T09:00:00Z", duration: 40, fileUrl: "/audio/hearing.mp3", rawJson: JSON.stringify(WORDS) } as Transcript;
  const fake = createFakeNative({
    take_pending_qeb_open_paths: () => [],
    get_transcript: () => stored,
    get_audio_chunks: () => [],
    get_waveform_peaks: () => ({ bins: 2, duration: 40, min: [-0.5, -0.5], max: [0.5, 0.5] }),
    get_user_settings: () => ({ exportTemplate: "", exportBlankLineBetweenParagraphs: false }),
    update_transcript_review_metadata: () => null,
    update_transcript_data: () => null,
    compute_and_save_all_channel_peaks: () => null,
    ensure_trm_playback_assets: () => ({ repaired: false, message: "" }),
  });
  const app = await renderApp(["/transcripts/t1"], fake);
  await waitFor(() => expect(app.container.querySelector("[data-app-proofreader-control-bar]")).not.toBeNull());
  // The tools panel on the tab asked for.
  act(() => {
    const panel = debugPanelStore.getSnapshot();
    panel.setTab(tab);
    panel.setOpen(true);
  });
  await waitFor(() => expect(probe.renders[tab === "structure" ? "structure" : "cleanup"]).toBeGreaterThan(0));
  await waitFor(() => expect(wordStyle("w2")).toBe(""));
  return app;
}

/** The inline style the transcript's editor gives a word ("" for none), null while not shown. */
function wordStyle(word: string): string | null {
  const el = [...document.querySelectorAll("[data-lexical-editor] span")].find((s) => s.textContent?.trim() === word);
  return el ? (el.getAttribute("style") ?? "") : null;
}

const store = () => probe.store!;
const replaceWord = (i: number, patch: Partial<WordJson>) => store().words.setWords(store().words.current().map((w, j) => (j === i ? { ...w, ...patch } : w)));
const heard = (i: number) => replaceWord(i, { confirmed: true, confirmedAt: "2026-03-05T10:00:00.000Z", confirmedAs: "auto" });

beforeEach(() => {
  resetWordSaveQueues();
  for (const level of ["info", "warn", "error", "log"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe("a heard mark on the proofreader page", () => {
  it.each<[string, { selection?: [number, number]; change: () => void; rerendered: string[] }]>([
    ["a heard mark", { change: () => heard(2), rerendered: [] }],
    ["a heard mark inside the selected range (the menu's inspector shows it)", { selection: [1.5, 3.5], change: () => heard(2), rerendered: ["menu", "inspector"] }],
    ["a heard mark outside the selected range", { selection: [10, 12], change: () => heard(2), rerendered: [] }],
    ["a word retyped", { change: () => replaceWord(2, { word: "w2." }), rerendered: ["menu", "inspector", "structure"] }],
    ["a word retimed", { change: () => replaceWord(2, { end: 0.9 }), rerendered: ["menu", "inspector", "hotkeys", "structure"] }],
  ])("%s", async (_name, { selection, change, rerendered }) => {
    await openPage();
    if (selection) act(() => probe.sync!.setSelection({ start: selection[0], end: selection[1] }, "test"));
    // Whatever the page still settles (editors mounted a few per frame) is done before counting.
    await act(() => new Promise((r) => setTimeout(r, 300)));
    for (const k of Object.keys(probe.renders)) probe.renders[k] = 0;
    act(change);
    await act(() => new Promise((r) => setTimeout(r, 50)));
    const readers = ["menu", "inspector", "hotkeys", "structure"];
    expect(readers.filter((k) => probe.renders[k]! > 0)).toEqual(rerendered);
    // The transcript shows the list as it now is.
    const shown = store().words.current()[2]!;
    if (shown.confirmed) await waitFor(() => expect(wordStyle("w2")).toBe(WORD_STYLES.heard));
    if (shown.word === "w2.") await waitFor(() => expect(wordStyle("w2.")).not.toBeNull());
  });
});

describe("the text cleanup tab", () => {
  it("does not re-render for a heard mark, follows a real edit, and keeps the marks in a list it applies", async () => {
    const app = await openPage("textTools");
    await act(() => new Promise((r) => setTimeout(r, 300)));
    probe.renders.cleanup = 0;
    act(() => heard(2));
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(probe.renders.cleanup).toBe(0);
    // The panel's list lacks the mark; a cleanup made from it is saved with the mark on.
    expect(probe.cleanupWords![2]!.confirmed).toBeUndefined();
    const saves = app.fake.callsOf("update_transcript_data").length;
    await act(async () => probe.applyCleanup!(probe.cleanupWords!.map((w) => ({ ...w, word: w.word.toUpperCase() }))));
    await waitFor(() => expect(app.fake.callsOf("update_transcript_data").length).toBeGreaterThan(saves));
    const stored = JSON.parse(String(app.fake.callsOf("update_transcript_data").at(-1)!.args!.rawJson)) as WordJson[];
    expect(stored.slice(0, 4).map((w) => [w.word, w.confirmed === true])).toEqual([["W0", false], ["W1", false], ["W2", true], ["W3", false]]);
    expect(store().words.current()[2]).toMatchObject({ word: "W2", confirmed: true, confirmedAs: "auto" });
    // A real edit reaches the panel.
    act(() => replaceWord(5, { word: "w5." }));
    await waitFor(() => expect(probe.cleanupWords![5]!.word).toBe("w5."));
  });
});
