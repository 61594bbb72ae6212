import type { WordJson } from "@qeb/pipeline";
import { describe, expect, it, vi } from "vitest";
import { type ExportAction, type ExportActionGroup, isExportActionGroup } from "@/shared/store/pageStores";
import { buildExportActions, type ExportContext, type ExportDeps, exportBaseName, exportSettingsOf } from "./exportActions";

describe("export base name", () => {
  it.each([
    ["interview 3/4:final?.mp3", [], null, "interview 3_4_final_"],
    [".mp3", [], null, "transcript"],
    [null, [], null, "transcript"],
    ["a.b.c.trm", [{ sourceFile: "/x.trm" }, { sourceFile: "/x.trm" }], "2024-03-05T09:07:00", "a.b.c"],
    ["rec.trm", [{ sourceFile: "/x.trm" }, { sourceFile: "/y.trm" }], null, "rec_complete"],
    ["rec.trm", [{ sourceFile: "/x.trm" }, { sourceFile: "/y.trm" }], "2024-03-05T09:07:00", "rec_20240305-0907_complete"],
    ["rec.trm", [{ sourceFile: "/x.trm" }, { sourceFile: "" }, { sourceFile: null }], "2024-03-05T09:07:00", "rec"],
  ])("%j with chunks %j and start %j → %j", (filename, chunks, start, expected) => {
    expect(exportBaseName(filename, chunks, start)).toBe(expected);
  });

  it("uses the default template when the stored one is blank", () => {
    expect(exportSettingsOf({ exportTemplate: "  ", exportBlankLineBetweenParagraphs: true })).toEqual({
      template: "{speakerName}: {text}",
      blankLineBetweenParagraphs: true,
    });
    expect(exportSettingsOf(null).template).toBe("{speakerName}: {text}");
  });
});

function setup(overrides: Partial<ExportDeps> = {}) {
  const deps: ExportDeps = {
    saveTextFileWithDialog: vi.fn(async (_c: string, name: string) => `/out/${name}`),
    saveDocxFileWithDialog: vi.fn(async (_c: string, name: string) => `/out/${name}`),
    exportTranscriptToQebPackage: vi.fn(async () => "/out/t.qeb"),
    writeClipboard: vi.fn(async () => {}),
    alert: vi.fn(),
    renderSpeakerBlocks: vi.fn(() => "A: hello"),
    wordsToSrt: vi.fn(() => "SRT"),
    wordsToVtt: vi.fn(() => "VTT"),
    ...overrides,
  };
  const ctx: ExportContext = {
    transcriptId: "t1",
    words: [{ word: "hello", start: 0, end: 1 } as WordJson],
    paragraphs: [],
    settings: { template: "{speakerName}: {text}", blankLineBetweenParagraphs: false },
    baseName: "rec",
    speakerLabel: () => "A",
  };
  const entries = buildExportActions(deps, () => ctx);
  const flat = new Map<string, ExportAction>();
  for (const e of entries) {
    if (isExportActionGroup(e)) for (const c of e.children) flat.set(c.id, c);
    else flat.set(e.id, e as ExportAction);
  }
  const run = async (id: string) => {
    await (flat.get(id)!.onSelect as () => Promise<void>)();
  };
  return { deps, entries, run };
}

describe("export actions", () => {
  it("are offered in the menu's order with the subtitles as a submenu", () => {
    const { entries } = setup();
    expect(entries.map((e) => e.id)).toEqual(["copy-speaker-text", "save-speaker-txt", "save-qeb", "subtitles-submenu", "export-vlc-word"]);
    expect((entries[3] as ExportActionGroup).children.map((c) => c.label)).toEqual(["Export .srt", "Export .vtt"]);
  });

  it("save subtitles and text under the base name and offer to open them", async () => {
    const { deps, run } = setup();
    await run("save-srt");
    await run("save-speaker-txt");
    expect(deps.saveTextFileWithDialog).toHaveBeenNthCalledWith(1, "SRT", "rec.srt", "srt", { openAfterSave: true, openPromptMessage: "SRT saved.\n\nOpen it now?" });
    expect(deps.saveTextFileWithDialog).toHaveBeenNthCalledWith(2, "A: hello", "rec_speakers.txt", "txt", expect.objectContaining({ openAfterSave: true }));
  });

  it("VLC + Word stops quietly when the subtitle dialog is cancelled", async () => {
    const { deps, run } = setup({ saveTextFileWithDialog: vi.fn(async () => null) });
    await run("export-vlc-word");
    expect(deps.saveDocxFileWithDialog).not.toHaveBeenCalled();
    expect(deps.alert).not.toHaveBeenCalled();
  });

  it("VLC + Word names both files when both are saved", async () => {
    const { deps, run } = setup();
    await run("export-vlc-word");
    expect(deps.saveDocxFileWithDialog).toHaveBeenCalledWith("A: hello", "rec.docx");
    expect(vi.mocked(deps.alert).mock.calls[0]![0]).toContain("VLC subtitle:\n/out/rec.srt\n\nWord document:\n/out/rec.docx");
  });

  it.each([
    ["save-srt", "saveTextFileWithDialog", "Failed to save file: disk full"],
    ["save-qeb", "exportTranscriptToQebPackage", "Failed to save file: disk full"],
    ["export-vlc-word", "saveDocxFileWithDialog", "Failed to save file: disk full"],
    ["copy-speaker-text", "writeClipboard", "Failed to copy export text to clipboard"],
  ] as const)("%s tells the user when %s fails", async (id, dep, shown) => {
    const spy = vi.spyOn(console, "error").mockImplementation(() => {});
    const { deps, run } = setup({ [dep]: vi.fn(async () => Promise.reject("Failed to save file: disk full")) });
    await run(id);
    expect(deps.alert).toHaveBeenCalledWith(shown);
    spy.mockRestore();
  });
});
