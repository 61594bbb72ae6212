import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { afterEach, describe, expect, it, vi } from "vitest";
import { NativeProvider } from "@/api/NativeContext";
import { createFakeNative } from "@/test/fakeNative";
import { ProcessingChooser } from "../chooser/ProcessingChooser";
import { ImportServicesProvider } from "../chooser/importServices";
import { dropAction, ignoredDropNotice } from "./dropPaths";
import { FILES_DROPPED_EVENT, FileDropProvider } from "./FileDropProvider";

afterEach(() => vi.restoreAllMocks());


describe("what a drop does", () => {
  it.each([
    [["/x/a.pdf"], { kind: "none", ignored: ["/x/a.pdf"] }],
    [["/x/folder"], { kind: "none", ignored: ["/x/folder"] }],
    [["/x/a.pdf", "/x/b.mp3"], { kind: "chooser", paths: ["/x/b.mp3"], ignored: ["/x/a.pdf"] }],
    [["/x/case.QEB"], { kind: "package", path: "/x/case.QEB", ignored: [] }],
    [["/x/case.qeb", "/x/x.mp3"], { kind: "chooser", paths: ["/x/case.qeb", "/x/x.mp3"], ignored: [] }],
    [["/x/hearing.trm", "/x/hearing.srt"], { kind: "chooser", paths: ["/x/hearing.trm", "/x/hearing.srt"], ignored: [] }],
    [["/my.dir/notes", "/x/a.WAV", "/x/b.vtt", "/x/c.m4a"], { kind: "chooser", paths: ["/x/a.WAV", "/x/b.vtt", "/x/c.m4a"], ignored: ["/my.dir/notes"] }],
  ])("%j → %j", (paths, action) => {
    expect(dropAction(paths)).toEqual(action);
  });

  it("names what was left out", () => {
    expect(ignoredDropNotice([])).toBeNull();
    expect(ignoredDropNotice(["/x/a.pdf", "/x/Case files/"])).toBe(
      "Not imported: a.pdf, Case files (only .trm .mp3 .m4a .wav .srt .vtt and .qeb files can be dropped; folders cannot).",
    );
    expect(ignoredDropNotice(["/1.a", "/2.a", "/3.a", "/4.a", "/5.a"])).toMatch(/^Not imported: 1.a, 2.a, 3.a and 2 more /);
  });
});

function renderProvider(handlers: Parameters<typeof createFakeNative>[0] = {}, importWithSubtitles = vi.fn(async () => "sub-id")) {
  const fake = createFakeNative({
    probe_adjacent_qeb_data: () => null,
    open_transcript_from_qeb_package: () => "pkg-id",
    process_audio_files: () => "new-id",
    update_transcript_status: () => null,
    get_user_settings: () => ({ defaultRecipeId: null }),
    ...handlers,
  });
  const startRecipe = vi.fn(async () => undefined);
  const router = createMemoryRouter(
    [
      {
        path: "*",
        element: (
          <FileDropProvider>
            <p>page</p>
          </FileDropProvider>
        ),
      },
    ],
    { initialEntries: ["/transcripts"] },
  );
  const view = render(
    <NativeProvider native={fake.native}>
      <ImportServicesProvider
        services={{
          startRecipe,
          openWithAdjacentData: vi.fn(),
          importWithSubtitles,
          waitForPaint: async () => {},
        }}
      >
        <RouterProvider router={router} />
      </ImportServicesProvider>
    </NativeProvider>,
  );
  return { ...view, fake, startRecipe, router };
}

const drag = (type: string, types: string[]) => {
  const event = new Event(type, { bubbles: true, cancelable: true }) as Event & { dataTransfer: unknown };
  event.dataTransfer = { types, files: [] };
  window.dispatchEvent(event);
  return event;
};

describe("window file drop", () => {
  it("shows the overlay only for file drags, until the pointer leaves the window", async () => {
    renderProvider();
    await act(async () => {});
    let e!: Event;
    act(() => void (e = drag("dragenter", ["text/plain"])));
    expect(e.defaultPrevented).toBe(true);
    expect(screen.queryByText("Drop Audio Files Here")).toBeNull();
    act(() => void drag("dragleave", ["text/plain"]));

    act(() => void drag("dragenter", ["Files"]));
    act(() => void drag("dragenter", ["Files"])); // a nested element
    act(() => void drag("dragleave", ["Files"]));
    expect(screen.getByText("Drop Audio Files Here")).toBeTruthy();
    act(() => void drag("dragleave", ["Files"]));
    expect(screen.queryByText("Drop Audio Files Here")).toBeNull();
    act(() => void (e = drag("drop", ["text/plain"])));
    expect(e.defaultPrevented).toBe(true);
  });

  it("says what a drop of nothing importable left out, and imports nothing", async () => {
    const s = renderProvider();
    await act(async () => {});
    act(() => s.fake.emit(FILES_DROPPED_EVENT, { paths: ["/x/Exhibits", "/x/a.pdf"] }));
    expect(screen.getByRole("alert").textContent).toContain("Not imported: Exhibits, a.pdf");
    expect(screen.queryByText("How would you like to process?")).toBeNull();
    expect(s.fake.calls.filter((c) => c.command !== "plugin:event|listen")).toEqual([]);
  });

  it("opens a lone package at once, without the chooser, in the proofreader", async () => {
    const s = renderProvider();
    await act(async () => {});
    act(() => s.fake.emit(FILES_DROPPED_EVENT, { paths: ["/x/case.QEB"] }));
    await act(async () => {});
    expect(s.fake.callsOf("open_transcript_from_qeb_package")).toEqual([
      { command: "open_transcript_from_qeb_package", args: { qebPath: "/x/case.QEB" } },
    ]);
    expect(screen.queryByText("How would you like to process?")).toBeNull();
    expect(s.router.state.location.pathname).toBe("/transcripts/pkg-id");
  });

  it("says on screen that a dropped package could not be opened, with the reason behind Details", async () => {
    const reason = "Invalid .qeb package: Unrecognized archive format";
    const s = renderProvider({
      open_transcript_from_qeb_package: () => {
        throw reason;
      },
    });
    await act(async () => {});
    act(() => s.fake.emit(FILES_DROPPED_EVENT, { paths: ["/x/broken.qeb"] }));
    await act(async () => {});
    const alert = screen.getByRole("alert");
    expect(alert.textContent).toContain(`Could not open “broken.qeb”: ${reason}`);
    expect(alert.querySelector("details pre")!.textContent).toBe(reason);
    expect(s.router.state.location.pathname).toBe("/transcripts");
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("says on screen that dropped files could not be imported", async () => {
    const importWithSubtitles = vi.fn(async () => {
      throw new Error("Failed to read subtitle file: invalid UTF-8");
    });
    const s = renderProvider({}, importWithSubtitles);
    await act(async () => {});
    act(() => s.fake.emit(FILES_DROPPED_EVENT, { paths: ["/x/hearing.mp3", "/x/hearing.srt"] }));
    fireEvent.click(screen.getByText("Import with subtitles"));
    await act(() => new Promise((r) => setTimeout(r, 10)));
    expect(importWithSubtitles).toHaveBeenCalledWith("/x/hearing.mp3", "/x/hearing.srt");
    expect(screen.getByRole("alert").textContent).toContain("Could not import the dropped files: Failed to read subtitle file: invalid UTF-8");
  });

  it("hands audio with its subtitles to the chooser, whose Transcribe imports the dropped paths", async () => {
    const s = renderProvider();
    await act(async () => {});
    act(() => s.fake.emit(FILES_DROPPED_EVENT, { paths: ["/x/hearing.trm", "/x/hearing.srt", "/x/a.pdf"] }));
    expect(screen.getByText("Joining 2 files into one transcript.")).toBeTruthy();
    expect(screen.getByText(/^Not imported: a\.pdf/)).toBeTruthy();
    expect(screen.getByText("Import with subtitles")).toBeTruthy();
    fireEvent.click(screen.getByText("Transcribe"));
    expect(screen.queryByText("How would you like to process?")).toBeNull();
    await act(() => new Promise((r) => setTimeout(r, 10)));
    expect(s.fake.callsOf("process_audio_files")[0]!.args).toEqual({
      request: {
        files: ["/x/hearing.trm", "/x/hearing.srt"],
        metadata: { knownSpeakers: [] },
        copySourceAudioToLibrary: false,
        skipTrmBackgroundSplit: true,
      },
    });
    expect(s.startRecipe).toHaveBeenCalledWith("default-transcription", ["/x/hearing.trm", "/x/hearing.srt"], "new-id");
  });
});

describe("processing chooser", () => {
  function renderChooser(probe: (paths: string[]) => Promise<string | null>) {
    const fake = createFakeNative({ probe_adjacent_qeb_data: (args) => probe(args!.paths as string[]) });
    const onSelect = vi.fn();
    const onClose = vi.fn();
    const ui = (paths: string[], isOpen = true) => (
      <NativeProvider native={fake.native}>
        <ProcessingChooser isOpen={isOpen} filePaths={paths} onSelect={onSelect} onClose={onClose} />
      </NativeProvider>
    );
    const view = render(ui([]));
    return { ...view, ui, onSelect, onClose, fake };
  }

  it("drops a probe answer that arrives after the paths changed", async () => {
    const answers: Array<(v: string | null) => void> = [];
    const s = renderChooser(() => new Promise((resolve) => answers.push(resolve)));
    const probes = () => s.fake.callsOf("probe_adjacent_qeb_data").map((c) => c.args);
    s.rerender(s.ui(["/first/a.mp3"]));
    await waitFor(() => expect(probes()).toHaveLength(1));
    s.rerender(s.ui(["/second/b.mp3", "/second/notes.srt"]));
    await waitFor(() => expect(probes()).toHaveLength(2));
    expect(probes()).toEqual([
      { paths: ["/first/a.mp3"] },
      { paths: ["/second/b.mp3"] },
    ]);
    await act(async () => answers[0]!("/first/a.mp3"));
    expect(screen.queryByText("Open with existing transcript")).toBeNull();
    await act(async () => answers[1]!("/second/b.mp3"));
    fireEvent.click(screen.getByText("Open with existing transcript"));
    expect(s.onSelect).toHaveBeenCalledWith("open-with-qeb-data", { audioPath: "/second/b.mp3" });
  });

  it("passes boosts only when a slider is off 100, and comes back reset when reopened", async () => {
    const s = renderChooser(async () => null);
    s.rerender(s.ui(["/a/h.trm"]));
    expect(screen.getByText(/TRM 4-channel file detected/)).toBeTruthy();
    fireEvent.click(screen.getByText("Optional: channel volume boost (pre-mix before transcription)"));
    fireEvent.change(screen.getByLabelText("Ch 2"), { target: { value: "150" } });
    fireEvent.click(screen.getByLabelText(/Keep a copy in the Qeb library folder/));
    fireEvent.click(screen.getByText("Transcribe"));
    expect(s.onSelect).toHaveBeenLastCalledWith("default-transcription", {
      channelBoosts: [1, 1.5, 1, 1],
      copySourceAudioToLibrary: true,
    });
    s.rerender(s.ui(["/a/h.trm"], false));
    s.rerender(s.ui(["/a/h.trm"], true));
    expect(screen.queryByLabelText("Ch 2")).toBeNull();
    expect((screen.getByLabelText(/Keep a copy/) as HTMLInputElement).checked).toBe(false);
    fireEvent.click(screen.getByText("Transcribe"));
    expect(s.onSelect).toHaveBeenLastCalledWith("default-transcription", {});
    fireEvent.click(screen.getByText("Listen only"));
    expect(s.onSelect).toHaveBeenLastCalledWith("audio-only", {});
  });
});
