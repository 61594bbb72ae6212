// The export actions' dependencies as the program provides them: the native save commands, the
// subtitle and text writers, the clipboard and the web view's alert.
import type { DesktopApi } from "@/api/desktopApi";
import {
  renderSpeakerBlocksWithTemplate,
  type SubtitleCueOptions,
  type SubtitleWord,
  wordsToSrt,
  wordsToVtt,
} from "@/domain/subtitles/subtitles";
import type { ExportDeps } from "./exportActions";

type SaveApi = Pick<DesktopApi, "saveTextFileWithDialog" | "saveDocxFileWithDialog" | "exportTranscriptToQebPackage">;

export function programExportDeps(
  api: SaveApi,
  ui: { alert: (message: string) => void; writeClipboard: (text: string) => Promise<void> } = {
    alert: (m) => window.alert(m),
    writeClipboard: (text) => navigator.clipboard.writeText(text),
  },
): ExportDeps {
  return {
    saveTextFileWithDialog: api.saveTextFileWithDialog,
    saveDocxFileWithDialog: api.saveDocxFileWithDialog,
    exportTranscriptToQebPackage: api.exportTranscriptToQebPackage,
    writeClipboard: ui.writeClipboard,
    alert: ui.alert,
    renderSpeakerBlocks: renderSpeakerBlocksWithTemplate,
    wordsToSrt: (list, options) => wordsToSrt(list as SubtitleWord[], options as SubtitleCueOptions),
    wordsToVtt: (list, options) => wordsToVtt(list as SubtitleWord[], options as SubtitleCueOptions),
  };
}
