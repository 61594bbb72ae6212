import type { Call } from "./call";

export const SAVE_OPEN_PROMPT_DEFAULT = "File saved successfully.\n\nOpen it now?";

export interface SaveTextFileOptions {
  openAfterSave?: boolean;
  openPromptMessage?: string;
}

/** Files, dialogs and packages (subsystems 1 and 7). `ask` is the confirmation after a save. */
export const fileCommands = (call: Call, ask: (message: string) => boolean | Promise<boolean>) => ({
  readTextFile: (filePath: string) => call<string>("read_text_file", { filePath }),
  deleteFile: (path: string) => call<void>("delete_file", { path }),
  saveTextFileWithDialog: async (
    content: string,
    defaultFileName: string,
    fileExtension?: string | null,
    options?: SaveTextFileOptions,
  ): Promise<string | null> => {
    const path = await call<string | null>("save_text_file_with_dialog", {
      content,
      defaultFileName,
      fileExtension: fileExtension ?? null,
    });
    if (path == null) return null;
    if (options?.openAfterSave === true) {
      const custom = options.openPromptMessage?.trim();
      if (await ask(custom ? custom : SAVE_OPEN_PROMPT_DEFAULT)) {
        await call<void>("open_path_in_default_app", { path });
      }
    }
    return path;
  },
  saveDocxFileWithDialog: (content: string, defaultFileName: string) =>
    call<string | null>("save_docx_file_with_dialog", { content, defaultFileName }),
  readQebDataFile: (audioPath: string) => call<string | null>("read_qeb_data_file", { audioPath }),
  probeAdjacentQebData: async (paths: string[]): Promise<string | null> =>
    paths.length === 0 ? null : call<string | null>("probe_adjacent_qeb_data", { paths }),
  exportTranscriptToQebPackage: (transcriptId: string) =>
    call<string | null>("export_transcript_to_qeb_package", { transcriptId }),
  openTranscriptFromQebPackage: (qebPath: string) => call<string>("open_transcript_from_qeb_package", { qebPath }),
  takePendingQebOpenPaths: () => call<string[]>("take_pending_qeb_open_paths"),
});
