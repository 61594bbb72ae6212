import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NativeProvider } from "@/api/NativeContext";
import type { TranscriptSummary } from "@/api/records";
import { createFakeNative } from "@/test/fakeNative";
import { ListServicesProvider, QA_EMPTY_ANSWER_TEXT, type ListServices } from "./listServices";
import { noteRunEnded } from "@/services/runner/interruptedRuns";
import { TranscriptsList } from "./TranscriptsList";

const summary = (over: Partial<TranscriptSummary> & { id: string }): TranscriptSummary => ({
  filename: `${over.id}.mp3`,
  status: "COMPLETED",
  createdAt: "2024-05-01T10:00:00+00:00",
  errorMessage: null,
  duration: null,
  fileUrl: null,
  sourceFilePath: null,
  wordCountInitial: null,
  wordCountFinal: null,
  stepResults: null,
  channelFiles: null,
  chunkProgress: null,
  totalAiCostUsd: null,
  totalInputTokens: null,
  totalOutputTokens: null,
  ...over,
});

const THREE = [
  summary({ id: "done", filename: "done.mp3", fileUrl: "/a/done.mp3", wordCountFinal: 812, totalAiCostUsd: 0.0123 }),
  summary({ id: "trm", filename: "hearing.trm", fileUrl: "/a/hearing.trm", status: "whisperx-transcription-chunked", createdAt: "2024-05-02T10:00:00+00:00" }),
  summary({ id: "bad", filename: "broken.mp3", status: "ERROR", errorMessage: "decoder failed", createdAt: "2024-04-01T10:00:00+00:00" }),
];

function setup(
  opts: {
    rows?: TranscriptSummary[];
    handlers?: Record<string, (args: Record<string, unknown> | undefined) => unknown>;
    services?: Partial<ListServices>;
    debug?: boolean;
  } = {},
) {
  let rows = opts.rows ?? THREE;
  let version = 1;
  let debugConsole = opts.debug ?? false;
  const fake = createFakeNative({
    get_transcript_list: (args) =>
      args?.knownVersion === String(version) ? { version: String(version), transcripts: null } : { version: String(version), transcripts: rows },
    get_user_settings: () => ({ debugConsole }),
    append_transcript_timing_event: () => null,
    ...opts.handlers,
  });
  const router = createMemoryRouter(
    [
      { path: "/transcripts", element: <TranscriptsList /> },
      { path: "/transcripts/:id", element: <p>proofreader</p> },
      { path: "/recipes", element: <p>recipes</p> },
      { path: "/settings/user", element: <p>settings</p> },
    ],
    { initialEntries: ["/transcripts"] },
  );
  const view = render(
    <NativeProvider native={fake.native}>
      <ListServicesProvider services={opts.services ?? {}}>
        <RouterProvider router={router} />
      </ListServicesProvider>
    </NativeProvider>,
  );
  return {
    ...view,
    fake,
    router,
    setRows: (next: TranscriptSummary[]) => {
      rows = next;
      version++;
    },
    setDebug: (on: boolean) => (debugConsole = on),
  };
}

const tick = () => act(async () => {});
const refresh = () => act(async () => void vi.advanceTimersByTime(3000));

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("transcripts list", () => {
  it("shows each row with its status or phase, words and usage, and counts over all rows", async () => {
    setup();
    await tick();
    const rows = screen.getAllByRole("row").slice(1);
    expect(rows.map((r) => within(r).getAllByRole("button")[0]!.textContent)).toEqual(["hearing.trm", "done.mp3", "broken.mp3"]);
    // The running step's share of the recipe: the seventh of ten standard steps.
    expect(within(rows[0]!).getByTitle("Phase B of 3 · Text convention").textContent).toBe("Text convention · 61%");
    expect(within(rows[1]!).getByText("Ready")).toBeTruthy();
    expect(within(rows[1]!).getByText("812")).toBeTruthy();
    expect(within(rows[1]!).getByText("$0.0123")).toBeTruthy();
    expect(within(rows[1]!).getByText("Audio (MP3)")).toBeTruthy();
    expect(within(rows[2]!).getByText("Error")).toBeTruthy();
    expect(within(rows[2]!).getByText("Processing failed: decoder failed")).toBeTruthy();
    expect(screen.getByLabelText("Counters").textContent).toBe("3Total1Done1Working1Errors");
  });

  it("refreshes with its store version: an unchanged store sends no rows, a change replaces them", async () => {
    const s = setup();
    await tick();
    await refresh();
    expect(s.fake.callsOf("get_transcript_list").map((c) => c.args)).toEqual([{ knownVersion: null }, { knownVersion: "1" }]);
    expect(screen.getAllByRole("row")).toHaveLength(4);
    s.setRows([summary({ id: "x", filename: "new.wav", status: "AUDIO_ONLY" })]);
    await refresh();
    expect(screen.getAllByRole("row")).toHaveLength(2);
    expect(within(screen.getAllByRole("row")[1]!).getByText("Listen only")).toBeTruthy();
    expect(screen.getByLabelText("Counters").textContent).toBe("1Total0Done1Working0Errors");
  });

  it("draws a long list's first screenful at once and every row a frame later", async () => {
    vi.useRealTimers(); // animation frames run on the real clock
    setup({ rows: Array.from({ length: 60 }, (_, i) => summary({ id: `h${i}`, createdAt: `2024-05-01T10:${String(59 - i).padStart(2, "0")}:00+00:00` })) });
    await tick();
    // At least the first screenful at once (on a slow machine the next frame may already have come).
    expect(screen.getAllByRole("row").length).toBeGreaterThanOrEqual(41);
    // The rest follow on the next animation frames; waited for, not timed, so a busy machine passes.
    await waitFor(() => expect(screen.getAllByRole("row")).toHaveLength(61));
    const rows = screen.getAllByRole("row").slice(1);
    expect(rows[0]!.textContent).toContain("h0.mp3");
    expect(rows[59]!.textContent).toContain("h59.mp3");
  });

  it("coming back to the page shows the last rows at once and checks them with one small call", async () => {
    const s = setup();
    await tick();
    await act(() => s.router.navigate("/recipes"));
    s.fake.calls.length = 0;
    act(() => void s.router.navigate("/transcripts"));
    expect(screen.getAllByRole("row")).toHaveLength(4); // drawn before the store answered
    await tick();
    expect(s.fake.callsOf("get_transcript_list").map((c) => c.args)).toEqual([{ knownVersion: "1" }]);
    expect(screen.getAllByRole("row")).toHaveLength(4);
  });

  it("lists a row with unreadable stored values and says so, beside the others", async () => {
    setup({
      rows: [
        summary({ id: "odd", filename: "odd.mp3", status: "SOMETHING_NEW", stepResults: "{not json", channelFiles: "[[", rowProblem: "Stored values of an unexpected type: duration" }),
        summary({ id: "ok", filename: "ok.mp3" }),
      ],
    });
    await tick();
    expect(screen.getByText("Some stored values could not be read (duration)")).toBeTruthy();
    expect(screen.getByTitle("Phase A of 3 · Audio cleaning")).toBeTruthy();
    expect(screen.getByText("ok.mp3")).toBeTruthy();
  });

  it("an empty store shows the empty state and runs one first cloud sync, reloading once when it ran", async () => {
    const runCloudSync = vi.fn(async () => ({ ran: true }));
    const s = setup({ rows: [], services: { runCloudSync } });
    await tick();
    await tick();
    expect(screen.getByText("No transcripts yet")).toBeTruthy();
    expect(runCloudSync).toHaveBeenCalledTimes(1);
    expect(runCloudSync).toHaveBeenCalledWith({ force: false });
    expect(s.fake.callsOf("get_transcript_list")).toHaveLength(2);
    await refresh();
    await refresh();
    expect(runCloudSync).toHaveBeenCalledTimes(1); // staying empty is no new transition
  });

  it("filters by search text and restores the rows when it is cleared", async () => {
    setup();
    await tick();
    const search = screen.getByPlaceholderText("Search transcripts...");
    fireEvent.change(search, { target: { value: "zzz" } });
    expect(screen.getByText("No transcripts match your filters")).toBeTruthy();
    fireEvent.change(search, { target: { value: "" } });
    expect(screen.getAllByRole("row")).toHaveLength(4);
    fireEvent.click(screen.getByRole("button", { name: "Descending" }));
    expect(screen.getAllByRole("row")[1]!.textContent).toContain("broken.mp3");
  });

  it("a failed delete shows its error line until the next successful refresh", async () => {
    const s = setup({
      handlers: {
        delete_transcript: () => {
          throw "database is locked";
        },
      },
    });
    await tick();
    fireEvent.click(within(screen.getAllByRole("row")[1]!).getByRole("button", { name: "More" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete" }));
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" }));
    await tick();
    expect(screen.getByRole("alert").textContent).toBe("Failed to delete transcript");
    expect(s.fake.callsOf("delete_transcript")).toHaveLength(1);
    await refresh();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("Delete asks first, naming the transcript: Cancel keeps it, Delete removes it", async () => {
    const s = setup({ handlers: { delete_transcript: () => null } });
    await tick();
    const openMenu = () => fireEvent.click(within(screen.getAllByRole("row")[2]!).getByRole("button", { name: "More" }));
    openMenu();
    expect(screen.getAllByRole("menuitem").map((m) => m.textContent)).not.toContain("Export…");
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete" }));
    expect(within(screen.getByRole("dialog")).getByText("Delete “done.mp3”?")).toBeTruthy();
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Cancel" }));
    await tick();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(s.fake.callsOf("delete_transcript")).toHaveLength(0);
    openMenu();
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete" }));
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" }));
    await tick();
    expect(s.fake.callsOf("delete_transcript").map((c) => c.args)).toEqual([{ id: "done" }]);
  });

  it("an Error row says what failed in words, keeps the stored text behind Details and leads a token refusal to Settings", async () => {
    const raw = 'Replicate API error: 401 Unauthorized - {"detail":"Invalid token."}';
    const s = setup({ rows: [summary({ id: "bad", filename: "refused.mp3", status: "ERROR", errorMessage: raw })] });
    await tick();
    const row = screen.getAllByRole("row")[1]!;
    expect(within(row).getByText(/^The AI service refused the token/)).toBeTruthy();
    expect(within(row).getByText("Details").closest("details")!.querySelector("pre")!.textContent).toBe(raw);
    fireEvent.click(within(row).getByRole("button", { name: "Open Settings" }));
    await tick();
    expect(s.router.state.location.pathname).toBe("/settings/user");
  });

  it("a run that ends reloads the list at once instead of at the next refresh", async () => {
    const s = setup();
    await tick();
    const before = s.fake.callsOf("get_transcript_list").length;
    await act(() => noteRunEnded({ getSetting: async () => null, saveSetting: async () => undefined }, "trm"));
    await tick();
    expect(s.fake.callsOf("get_transcript_list").length).toBe(before + 1);
  });

  it("Copy text puts the empty text on the clipboard for a transcript without text", async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    setup({ handlers: { get_transcript: () => ({ id: "done", llmScrubbed: null, renderedText: "", fullText: null }) } });
    await tick();
    fireEvent.click(within(screen.getAllByRole("row")[2]!).getByRole("button", { name: "More" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Copy text" }));
    await tick();
    expect(writeText).toHaveBeenCalledWith("");
  });

  it("exports the web preview fixture with its keys in order, peaks failing as null", async () => {
    const saved: string[] = [];
    vi.spyOn(URL, "createObjectURL").mockImplementation((blob) => {
      void (blob as Blob).text().then((t) => saved.push(t));
      return "blob:x";
    });
    vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(() => {});
    vi.spyOn(console, "info").mockImplementation(() => {});
    setup({
      handlers: {
        get_transcript: () => ({ id: "done", filename: "done.mp3" }),
        get_waveform_peaks: () => {
          throw "no peaks";
        },
        get_audio_chunks: () => [{ chunkIndex: 0 }],
      },
    });
    await tick();
    fireEvent.click(within(screen.getAllByRole("row")[2]!).getByRole("button", { name: "More" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Export web preview fixture…" }));
    await act(() => new Promise((r) => setTimeout(r, 10)));
    const fixture = JSON.parse(saved[0]!);
    expect(Object.keys(fixture)).toEqual(["schemaVersion", "exportedAt", "transcript", "waveformPeaks", "audioChunks"]);
    expect(fixture).toMatchObject({ schemaVersion: 1, waveformPeaks: null, audioChunks: [{ chunkIndex: 0 }] });
    expect(saved[0]).toContain('\n  "schemaVersion": 1');
  });

  it("shows pipeline debug rows only while the setting is on, re-read when the window gains focus", async () => {
    const s = setup();
    await tick();
    expect(screen.queryByText("Pipeline debug")).toBeNull();
    s.setDebug(true);
    await act(async () => void window.dispatchEvent(new Event("focus")));
    expect(screen.getAllByText("Pipeline debug")).toHaveLength(1); // the one running row
    expect(screen.getByLabelText("Pipeline activity log").textContent).toContain("hearing.trm: [B · Text convention]");
    act(() => s.fake.emit("qeb:job:progress", { id: "j", kind: "recipeStep", transcriptId: "trm", status: "running", pct: 77 }));
    expect(screen.getByTestId("debug-row-trm").textContent).toContain("77%");
  });

  it("Open on a TRM transcript that is not ready shows the readiness gate until cancelled", async () => {
    const trm = { ...THREE[1]!, rawJson: "[1]", channelFiles: null, channelPeaksJson: null };
    setup({
      handlers: {
        get_transcript: () => trm,
        get_waveform_peaks: () => null,
        enqueue_waveform_peaks_for_transcript: () => ({ scheduled: true }),
      },
    });
    await tick();
    fireEvent.click(within(screen.getAllByRole("row")[1]!).getByRole("button", { name: "Open" }));
    await tick();
    expect(screen.getByText("Preparing transcript for proofreading…")).toBeTruthy();
    expect(screen.getByText("Per‑channel TRM splits & peaks")).toBeTruthy();
    expect(screen.getByText("33%")).toBeTruthy();
    const row = screen.getAllByRole("row", { hidden: true })[1]!;
    expect(within(row).getByRole("button", { name: "Preparing…", hidden: true })).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByText("Preparing transcript for proofreading…")).toBeNull();
  });
});

describe("transcripts list over the page's own services", () => {
  const withText = { get_transcript: () => ({ id: "done", llmScrubbed: null, renderedText: "JUDGE: Your name?", fullText: null }) };
  const openQa = async () => {
    await tick();
    fireEvent.click(within(screen.getAllByRole("row")[2]!).getByRole("button", { name: "More" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "View Q&A" }));
    await tick();
    await tick();
  };
  const writes = (s: ReturnType<typeof setup>) => s.fake.calls.filter((c) => /^(save|update|delete)_/.test(c.command));

  it("View Q&A shows the model's answer in the dialog", async () => {
    const s = setup({ handlers: { ...withText, run_replicate_llm: () => ({ text: "  Q.  Your name?\nA.  Jane.  " }) } });
    await openQa();
    expect(s.fake.callsOf("run_replicate_llm")[0]!.args).toMatchObject({ userText: "JUDGE: Your name?" });
    expect((screen.getByRole("dialog").querySelector("textarea") as HTMLTextAreaElement).value).toBe("Q.  Your name?\nA.  Jane.");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it.each([
    ["a blank answer", () => ({ text: " \n " }), QA_EMPTY_ANSWER_TEXT],
    ["a failed call", () => Promise.reject("model unavailable"), "model unavailable"],
    ["a failed call with a message", () => Promise.reject(new Error("quota exceeded")), "quota exceeded"],
  ])("View Q&A with %s shows the failure, opens no dialog and writes nothing", async (_, answer, message) => {
    const s = setup({ handlers: { ...withText, run_replicate_llm: answer } });
    await openQa();
    expect(screen.getByRole("alert").textContent).toBe(message);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(writes(s)).toEqual([]);
  });

  it.each([
    ["with a cloud key and no earlier sync, runs the sync and reloads", "key", null, 1, 2],
    ["without a cloud key, runs nothing", "", null, 0, 1],
    ["after an earlier sync, runs nothing", "key", "2024-05-01T00:00:00Z", 0, 1],
  ])("the first sync of an empty list %s", async (_, key, marker, pushes, listLoads) => {
    const s = setup({
      rows: [],
      handlers: {
        kavri_get_api_key: () => key,
        get_setting: () => marker,
        save_setting: () => null,
        kavri_get_base_url: () => "http://127.0.0.1:9",
        kavri_run_initial_sync: () => ({}),
        kavri_push_local_transcripts: () => ({ accepted: {}, errors: [] }),
        kavri_get_sync_diagnostics: () => ({}),
      },
    });
    vi.spyOn(console, "log").mockImplementation(() => {});
    for (let i = 0; i < 6; i++) await tick();
    expect(s.fake.callsOf("kavri_push_local_transcripts")).toHaveLength(pushes);
    expect(s.fake.callsOf("get_transcript_list")).toHaveLength(listLoads);
  });
});
