import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import type { WordJson } from "@qeb/pipeline";
import { NativeProvider } from "@/api/NativeContext";
import { createFakeNative } from "@/test/fakeNative";
import { paragraphsFromWords } from "../editor/blocks";
import type { ChannelFilesInfo } from "../state/reviewData";
import { DebugTab, NO_REFERENCE, type DebugCompareInput, type ReferenceState } from "./DebugTab";
import { primaryAudioPath, referenceTextOf } from "./referenceFile";

describe("reference text of a file", () => {
  it.each([
    ["plain text is taken as it is", "a line\nanother", "a line\nanother"],
    ["a stored transcript gives its fullText", '{"fullText":"the witness said","words":[{"word":"x"}]}', "the witness said"],
    ["without fullText, the words (else their text) joined", ' {"words":[{"word":"the"},{"word":""},{"text":"witness"},{"word":"said"}]}', "the witness said"],
    ["JSON of another shape stays text", '{"other":1}', '{"other":1}'],
    ["broken JSON stays text", "{not json", "{not json"],
  ])("%s", (_, text, expected) => expect(referenceTextOf(text)).toBe(expected));

  it.each<[string | null, ChannelFilesInfo | null, string | null]>([
    ["/a/rec.mp3", { allMixPath: "/a/mix.wav" }, "/a/rec.mp3"],
    [null, { allMixPath: "/a/mix.wav", channelPaths: ["/a/c0.wav"] }, "/a/mix.wav"],
    ["", { channelPaths: ["/a/c0.wav"] }, "/a/c0.wav"],
    [null, null, null],
  ])("the main audio of %j and %j is %j", (fileUrl, files, expected) => expect(primaryAudioPath(fileUrl, files)).toBe(expected));
});

const w = (word: string, start: number, speaker = "SPEAKER_00"): WordJson => ({ word, start, end: start + 0.4, speaker });
const words = [w("the", 0), w("witness", 0.5), w("said", 1, "SPEAKER_01")];
const compare = (patch: Partial<DebugCompareInput> = {}): DebugCompareInput => ({
  words,
  speakerParagraphs: paragraphsFromWords(words),
  exportTemplate: "{speakerName}: {text}",
  exportBlankLineBetweenParagraphs: false,
  channelFiles: { allMixPath: "/rec/mix.mp3" },
  showWordTimings: false,
  ...patch,
});

function mount(files: Record<string, string>, opts: { fileUrl?: string | null; picked?: string[]; input?: DebugCompareInput } = {}) {
  const fake = createFakeNative({
    read_text_file: (args) => {
      const text = files[String(args?.filePath)];
      if (text === undefined) throw "No such file or directory";
      return text;
    },
    select_files: () => opts.picked ?? [],
  });
  function Host() {
    const [reference, setReference] = useState<ReferenceState>(NO_REFERENCE);
    return <DebugTab compare={opts.input ?? compare()} fileUrl={opts.fileUrl ?? null} reference={reference} onReferenceChange={setReference} />;
  }
  render(
    <NativeProvider native={fake.native}>
      <Host />
    </NativeProvider>,
  );
  return fake;
}

const pre = (heading: string) => screen.getByText(heading).parentElement!.querySelector("pre")!.textContent;

describe("Debug tab", () => {
  it("loads the reference next to the audio on opening and shows the line differences", async () => {
    mount({ "/rec/mix.debug.txt": "the witness sat" });
    await waitFor(() => expect(pre("Reference")).toBe("the witness sat"));
    expect(screen.getByText("Reference: /rec/mix.debug.txt")).toBeTruthy();
    expect(pre("App (fullText)")).toBe("the witness said");
    const diff = screen.getByText("Diff (reference vs app)").parentElement!;
    expect(diff.querySelector(".bg-red-900\\/50")?.textContent).toBe("the witness sat");
    expect(diff.querySelector(".bg-green-900\\/50")?.textContent).toBe("the witness said");
  });

  it("compares with the export form when asked", async () => {
    mount({ "/rec/mix.debug.txt": "x" });
    await waitFor(() => expect(pre("Reference")).toBe("x"));
    fireEvent.change(screen.getByRole("combobox"), { target: { value: "exportFormatted" } });
    expect(pre("App (export)")).toBe("SPEAKER_00: the witness\nSPEAKER_01: said");
  });

  it("a missing default file says nothing until the reviewer asks; then the error shows", async () => {
    const fake = mount({});
    await waitFor(() => expect(fake.callsOf("read_text_file")).toHaveLength(1));
    expect(screen.queryByText(/No such file/)).toBeNull();
    fireEvent.click(screen.getByText("Load .debug.txt"));
    expect(await screen.findByText("No such file or directory")).toBeTruthy();
    expect(fake.callsOf("read_text_file")).toHaveLength(2);
  });

  it("without any audio path the load by convention explains why nothing loads", async () => {
    const fake = mount({}, { input: compare({ channelFiles: null }) });
    fireEvent.click(screen.getByText("Load .debug.txt"));
    expect(await screen.findByText("No transcript file path available for convention-based load.")).toBeTruthy();
    expect(fake.callsOf("read_text_file")).toHaveLength(0);
  });

  it("a picked file replaces the reference", async () => {
    mount({ "/rec/mix.debug.txt": "first", "/elsewhere/ref.json": '{"fullText":"picked text"}' }, { picked: ["/elsewhere/ref.json"] });
    await waitFor(() => expect(pre("Reference")).toBe("first"));
    fireEvent.click(screen.getByText("Pick file…"));
    await waitFor(() => expect(pre("Reference")).toBe("picked text"));
    expect(screen.getByText("Reference: /elsewhere/ref.json")).toBeTruthy();
  });
});
