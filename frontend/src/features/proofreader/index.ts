// The proofreader feature, reached from outside only through this file.

// Transcript editor
export { TranscriptEditor, type TranscriptEditorProps } from "./editor/TranscriptEditor";
export { SyncedTranscriptEditor, type SyncedTranscriptEditorProps } from "./editor/SyncedTranscriptEditor";
export { ParagraphActions, type ParagraphActionsProps } from "./editor/ParagraphActions";
export { ReferenceComparePanel, type ReferenceComparePanelProps, type CompareVariant } from "./editor/ReferenceComparePanel";
export type { TranscriptRenameRequest } from "./editor/UnifiedTranscript";
export { paragraphsFromWords, type EditorBlock, type SpeakerParagraph } from "./editor/blocks";
export const loadEditorTestPage = () => import("./editor/EditorTestPage");

// Preferences
export * from "./state/proofreaderPrefs";
