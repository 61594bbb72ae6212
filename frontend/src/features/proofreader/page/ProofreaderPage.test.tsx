import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Transcript } from "@/api/records";
import { debugPanelStore, proofreaderTitleBarStore } from "@/shared/store/pageStores";
import { createFakeNative } from "@/test/fakeNative";
import { renderApp } from "@/test/renderApp";
import { resetWordSaveQueues } from "../state/wordSaveQueue";

function record(patch: Partial<Transcript> = {}): Transcript {
  return {
    id: "t1",
    filename: "hearing_day1.mp3",
    status: "COMPLETED",
    createdAt: "2026-03-05T09:00:00Z",
    duration: 10,
    fileUrl: "/audio/hearing.mp3",
    rawJson: JSON.stringify([
      { word: "Good", start: 0.1, end: 0.4, speaker: "SPEAKER_00", tokenOrigin: "whisperx" },
      { word: "morning", start: 0.5, end: 0.9, speaker: "SPEAKER_00", tokenOrigin: "whisperx" },
    ]),
    wordCountInitial: 2,
    ...patch,
  } as Transcript;
}

async function open(stored: Transcript, more: Parameters<typeof createFakeNative>[0] = {}) {
  const fake = createFakeNative({
    take_pending_qeb_open_paths: () => [],
    get_transcript: () => stored,
    get_audio_chunks: () => [],
    get_waveform_peaks: () => ({ bins: 2, duration: 10, min: [-0.5, -0.5], max: [0.5, 0.5] }),
    get_user_settings: () => ({ exportTemplate: "", exportBlankLineBetweenParagraphs: false }),
    update_transcript_review_metadata: () => null,
    update_transcript_data: () => null,
    compute_and_save_all_channel_peaks: () => null,
    ensure_trm_playback_assets: () => ({ repaired: false, message: "" }),
    ...more,
  });
  const app = await renderApp(["/transcripts/t1"], fake);
  await waitFor(() => expect(app.container.querySelector("[data-app-proofreader-control-bar]")).not.toBeNull());
  return app;
}

beforeEach(() => {
  resetWordSaveQueues();
  for (const level of ["info", "warn", "error", "time", "timeEnd"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe("proofreader page", () => {
  it.each([
    ["TRANSCRIBED", 130, true, "130%"],
    ["COMPLETED", null, false, null],
    ["ERROR", null, false, null],
  ])("status %s shows the processing banner: %s", async (status, progress, banner, percent) => {
    await open(record({ status, progressPercent: progress }));
    expect(screen.queryByText(/^Current step:/) !== null).toBe(banner);
    if (percent) expect(screen.getByText(percent)).toBeTruthy();
  });

  it("publishes its title strip and export menu, and resets them when it closes", async () => {
    const app = await open(record({ status: "IN_REVIEW" }));
    const bar = proofreaderTitleBarStore.getSnapshot();
    expect(bar).toMatchObject({ title: "hearing_day1.mp3", duration: "00:00:10.000", status: "IN REVIEW", exportMenuLabel: "Export" });
    expect(bar.exportActions.map((a) => a.id)).toEqual(["copy-speaker-text", "save-speaker-txt", "save-qeb", "subtitles-submenu", "export-vlc-word"]);
    await act(() => app.probe.navigate("/transcripts"));
    expect(proofreaderTitleBarStore.getSnapshot().title).toBe("Proofreader");
  });

  it("shows the loaded audio's length in the title strip when the record has no duration", async () => {
    const app = await open(record({ duration: null }));
    const audio = app.container.querySelector("audio")!;
    Object.defineProperty(audio, "duration", { configurable: true, value: 125.5 });
    act(() => void audio.dispatchEvent(new Event("loadedmetadata")));
    await waitFor(() => expect(proofreaderTitleBarStore.getSnapshot().duration).toBe("00:02:05.500"));
  });

  it("Ctrl+K opens the palette, but not while typing in the notes", async () => {
    await open(record());
    const notes = document.createElement("textarea");
    document.body.appendChild(notes);
    notes.focus();
    fireEvent.keyDown(notes, { key: "k", ctrlKey: true });
    expect(screen.queryByPlaceholderText(/Type a command…/)).toBeNull();
    notes.remove();
    fireEvent.keyDown(document.body, { key: "k", ctrlKey: true });
    expect(await screen.findByPlaceholderText(/Type a command…/)).toBeTruthy();
  });

  it("shows the words and the error screen for a missing transcript", async () => {
    await open(record());
    await waitFor(() => expect(document.body.textContent).toContain("morning"));
    const missing = createFakeNative({ take_pending_qeb_open_paths: () => [], get_transcript: () => null });
    await renderApp(["/transcripts/nope"], missing);
    expect(await screen.findByText("Transcript not found")).toBeTruthy();
    expect(screen.getByRole("link", { name: "Back to Transcripts" })).toBeTruthy();
  });
});

describe("channel names on a 4-channel hearing", () => {
  const paths = [0, 1, 2, 3].map((k) => `/audio/ch${k}.mp3`);
  const hearing = (speakers: string[]) =>
    record({
      channelFiles: JSON.stringify({ allMixPath: "/audio/mix.mp3", channelPaths: paths }),
      channelConfig: JSON.stringify(paths.map((path, index) => ({ index, label: `Channel ${index + 1}`, path, enabled: true, volume: 1 }))),
      rawJson: JSON.stringify(
        speakers.flatMap((speaker, channel) =>
          Array.from({ length: 6 }, (_, i) => ({ word: "w", start: channel * 6 + i, end: channel * 6 + i + 0.9, speaker, channel, tokenOrigin: "whisperx" })),
        ),
      ),
    });
  const faderNames = () => screen.queryAllByRole("slider").map((s) => s.getAttribute("aria-label")).filter((l) => l?.startsWith("Volume for"));

  it.each([
    ["words naming every channel: the mixer shows the names and the gate does not ask", ["Judge", "Prosecutor", "Witness", "Clerk"], false],
    ["placeholder speakers: the channels keep their numbers and the gate asks", ["SPEAKER_00", "SPEAKER_01", "SPEAKER_02", "SPEAKER_03"], true],
  ])("%s", async (_name, speakers, gate) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      window.sessionStorage.clear();
      const app = await open(hearing(speakers), { update_transcript_channel_config: () => null });
      const labels = gate ? ["Channel 1", "Channel 2", "Channel 3", "Channel 4"] : speakers;
      // The mixer has built its channel list from the channel files and reported it by now.
      await waitFor(() => expect(faderNames()).toEqual(labels.map((l) => `Volume for ${l}`)));
      expect(screen.queryByRole("dialog", { name: "Name each channel" }) !== null).toBe(gate);
      await act(() => vi.advanceTimersByTimeAsync(1000));
      const stored = app.fake.callsOf("update_transcript_channel_config").map((c) => JSON.parse(c.args!.channelConfig as string).map((e: { label: string }) => e.label));
      expect(stored.at(-1) ?? labels).toEqual(labels);
      // The words keep their speakers.
      const written = app.fake.callsOf("update_transcript_data").map((c) => JSON.parse(c.args!.rawJson as string).map((w: { speaker: string }) => w.speaker));
      for (const list of written) expect([...new Set(list)]).toEqual(speakers);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("proofreader page tools", () => {
  const openTools = (tab: string) =>
    act(() => {
      debugPanelStore.getSnapshot().setTab(tab);
      debugPanelStore.getSnapshot().setOpen(true);
    });
  const tabLabels = () =>
    within(screen.getByRole("dialog", { name: "Proofreader tools" }))
      .getAllByRole("button")
      .map((b) => b.textContent)
      .filter((t) => t !== "");

  it("the Text cleanup tab cleans the words and saves them with the transcript", async () => {
    const words = [
      { word: "Good", start: 0.1, end: 0.4, speaker: "SPEAKER_00" },
      { word: ",", start: 0.4, end: 0.45, speaker: "SPEAKER_00" },
      { word: "morning", start: 0.5, end: 0.9, speaker: "SPEAKER_00" },
    ];
    const app = await open(record({ rawJson: JSON.stringify(words) }));
    await openTools("textTools");
    await screen.findByLabelText("Recipe");
    await waitFor(() => expect(screen.getByTestId("cleanup-preview")).toBeTruthy());
    fireEvent.click(screen.getByRole("button", { name: "Apply recipe" }));
    await waitFor(() => expect(app.fake.callsOf("update_transcript_data").length).toBeGreaterThan(0));
    expect(JSON.stringify(app.fake.callsOf("update_transcript_data").at(-1)!.args)).toContain('Good,');
  });

  it.each([
    ["an administrator with admin mode on", ["Peaks (admin)", "Debug"], "1", true],
    ["an administrator with admin mode off", [], "0", true],
    ["a user who is no administrator", [], "1", false],
  ])("for %s the admin tabs are %j", async (_, adminTabs, stored, superAdmin) => {
    await open(record(), {
      kavri_get_api_key: () => "key",
      kavri_get_status: () => ({ isPlatformSuperAdmin: superAdmin }),
      get_setting: (args) => (args?.key === "kavri.adminModeEnabled" ? stored : null),
    });
    await openTools("session");
    const base = ["Session", "Audio", "TRM", "Structure", "Text cleanup", "Telemetry"];
    await waitFor(() => expect(tabLabels()).toEqual([...base, ...adminTabs]));
    await openTools("debug");
    expect(debugPanelStore.getSnapshot().tab).toBe(adminTabs.length > 0 ? "debug" : "session");
  });

  it("the matter drawer opens from its tab at the page's edge, with the transcript's facts", async () => {
    await open(record());
    fireEvent.click(screen.getByRole("button", { name: /Matter/ }));
    const drawer = screen.getByLabelText("Matter details");
    expect(within(drawer).getByText("hearing_day1.mp3")).toBeTruthy();
    expect(within(drawer).getByText("Court")).toBeTruthy();
  });
});
