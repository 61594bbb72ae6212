// The proofreader's exports, offered in the top bar's "Export" menu. Every file name derives
// from one base name; every export uses the words as they are on the page at the moment of the
// choice (which is the saved state: each change is saved at once).
import type { WordJson } from "@qeb/pipeline";
import type { AudioChunkRow } from "@/api/records";
import type { ExportMenuEntry } from "@/shared/store/pageStores";
import type { SpeakerParagraph } from "../state/reviewData";

export const DEFAULT_EXPORT_TEMPLATE = "{speakerName}: {text}";

export interface ExportSettings {
  template: string;
  blankLineBetweenParagraphs: boolean;
}

export function exportSettingsOf(settings: { exportTemplate?: string | null; exportBlankLineBetweenParagraphs?: unknown } | null): ExportSettings {
  const template = (settings?.exportTemplate ?? "").trim();
  return {
    template: template === "" ? DEFAULT_EXPORT_TEMPLATE : template,
    blankLineBetweenParagraphs: Boolean(settings?.exportBlankLineBetweenParagraphs),
  };
}

// Characters no file name on the usual desktops may hold, and the control characters.
// eslint-disable-next-line no-control-regex
const UNSAFE_NAME = /[<>:"/\\|?*\u0000-\u001f]+/g;

const pad2 = (n: number) => String(n).padStart(2, "0");

/** The base of every export's file name. A recording joined from several source files gets a
 *  suffix, with the recording start in local time when it is known. */
export function exportBaseName(
  filename: string | null | undefined,
  chunks: readonly Pick<AudioChunkRow, "sourceFile">[],
  recordingStart: string | null | undefined,
): string {
  let name = (filename ?? "") || "transcript";
  name = name.replace(/\.[^./]*$/, "");
  name = name.replace(UNSAFE_NAME, "_").trim();
  if (name === "") name = "transcript";
  const sources = new Set(chunks.map((c) => c.sourceFile).filter((s): s is string => typeof s === "string" && s !== ""));
  if (sources.size <= 1) return name;
  const ms = recordingStart ? Date.parse(recordingStart) : Number.NaN;
  if (!Number.isFinite(ms)) return `${name}_complete`;
  const d = new Date(ms);
  const stamp = `${d.getFullYear()}${pad2(d.getMonth() + 1)}${pad2(d.getDate())}-${pad2(d.getHours())}${pad2(d.getMinutes())}`;
  return `${name}_${stamp}_complete`;
}

export interface SubtitleOptions {
  speakerLabel?: (word: WordJson) => string;
}

/** What the exports need from the rest of the program (the native commands, the subtitle and
 *  text writers, the web view's boxes), handed in so each action is testable alone. */
export interface ExportDeps {
  saveTextFileWithDialog: (
    content: string,
    defaultFileName: string,
    fileExtension: string | null,
    options?: { openAfterSave?: boolean; openPromptMessage?: string },
  ) => Promise<string | null>;
  saveDocxFileWithDialog: (content: string, defaultFileName: string) => Promise<string | null>;
  exportTranscriptToQebPackage: (transcriptId: string) => Promise<string | null>;
  writeClipboard: (text: string) => Promise<void>;
  alert: (message: string) => void;
  renderSpeakerBlocks: (blocks: SpeakerParagraph[], template: string, options: { blankLineBetweenParagraphs: boolean }) => string;
  wordsToSrt: (words: WordJson[], options?: SubtitleOptions) => string;
  wordsToVtt: (words: WordJson[], options?: SubtitleOptions) => string;
}

export interface ExportContext {
  transcriptId: string | null;
  words: WordJson[];
  paragraphs: SpeakerParagraph[];
  settings: ExportSettings;
  baseName: string;
  speakerLabel: (word: WordJson) => string;
}

const message = (error: unknown, fallback: string) =>
  error instanceof Error && error.message ? error.message : typeof error === "string" && error ? error : fallback;

const openPrompt = (what: string) => `${what} saved.\n\nOpen it now?`;

/** The export menu entries, in the order the menu shows them. */
export function buildExportActions(deps: ExportDeps, current: () => ExportContext): ExportMenuEntry[] {
  const speakerText = (ctx: ExportContext) =>
    deps.renderSpeakerBlocks(ctx.paragraphs, ctx.settings.template, { blankLineBetweenParagraphs: ctx.settings.blankLineBetweenParagraphs });

  // A failed save reaches the user: the export was asked for, silence would read as success.
  const saveText = async (content: string, name: string, ext: string, what: string) => {
    try {
      await deps.saveTextFileWithDialog(content, name, ext, { openAfterSave: true, openPromptMessage: openPrompt(what) });
    } catch (error) {
      console.error(`Failed to save ${what}`, error);
      deps.alert(message(error, `Failed to save ${what}`));
    }
  };

  return [
    {
      id: "copy-speaker-text",
      label: "Copy formatted text",
      onSelect: async () => {
        try {
          await deps.writeClipboard(speakerText(current()));
          deps.alert("Copied export text to clipboard");
        } catch (error) {
          console.error("Failed to copy export text", error);
          deps.alert("Failed to copy export text to clipboard");
        }
      },
    },
    {
      id: "save-speaker-txt",
      label: "Export Speakers .txt",
      onSelect: () => {
        const ctx = current();
        return saveText(speakerText(ctx), `${ctx.baseName}_speakers.txt`, "txt", "Speakers .txt");
      },
    },
    {
      id: "save-qeb",
      label: "Export .qeb package…",
      onSelect: async () => {
        const ctx = current();
        if (!ctx.transcriptId) return;
        try {
          const path = await deps.exportTranscriptToQebPackage(ctx.transcriptId);
          if (path) deps.alert(`Saved portable .qeb package:\n${path}`);
        } catch (error) {
          deps.alert(message(error, "Failed to save .qeb package"));
        }
      },
    },
    {
      id: "subtitles-submenu",
      label: "Subtitles",
      children: [
        {
          id: "save-srt",
          label: "Export .srt",
          onSelect: () => {
            const ctx = current();
            return saveText(deps.wordsToSrt(ctx.words, { speakerLabel: ctx.speakerLabel }), `${ctx.baseName}.srt`, "srt", "SRT");
          },
        },
        {
          id: "save-vtt",
          label: "Export .vtt",
          onSelect: () => {
            const ctx = current();
            return saveText(deps.wordsToVtt(ctx.words, { speakerLabel: ctx.speakerLabel }), `${ctx.baseName}.vtt`, "vtt", "VTT");
          },
        },
      ],
    },
    {
      id: "export-vlc-word",
      label: "VLC + Word (.srt + .docx)",
      onSelect: async () => {
        const ctx = current();
        try {
          const text = speakerText(ctx);
          const srt = deps.wordsToSrt(ctx.words, { speakerLabel: ctx.speakerLabel });
          const srtPath = await deps.saveTextFileWithDialog(srt, `${ctx.baseName}.srt`, "srt");
          if (!srtPath) return;
          const docxPath = await deps.saveDocxFileWithDialog(text, `${ctx.baseName}.docx`);
          if (!docxPath) return;
          deps.alert(
            `Compatibility export saved.\n\nVLC subtitle:\n${srtPath}\n\nWord document:\n${docxPath}\n\n` +
              "Tip: keep subtitle + audio in the same folder/base name for easiest VLC auto-detection.",
          );
        } catch (error) {
          deps.alert(message(error, "Failed to export VLC + Word compatibility files"));
        }
      },
    },
  ] as ExportMenuEntry[];
}
