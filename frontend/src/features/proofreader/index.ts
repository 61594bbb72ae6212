// The proofreader feature, reached from outside only through this file.

// The proofreader page and its review data.
export { ProofreaderPage } from "./page/ProofreaderPage";
export { deriveSpeakerParagraphs, repairWordTimings } from "./state/reviewData";
export type { Checkpoint, SelectionAlternative, SpeakerParagraph } from "./state/reviewData";

// Pages of its parts for end-to-end runs, loaded only by the automation build's routes: in the
// product nothing calls the loader, so the bundle carries none of them.
export const loadTestPages = () => import("./testPages");

// Transcript editor
export { TranscriptEditor, type TranscriptEditorProps } from "./editor/TranscriptEditor";
export { SyncedTranscriptEditor, type SyncedTranscriptEditorProps } from "./editor/SyncedTranscriptEditor";
export { ParagraphActions, type ParagraphActionsProps } from "./editor/ParagraphActions";
export { ReferenceComparePanel, type ReferenceComparePanelProps, type CompareVariant } from "./editor/ReferenceComparePanel";
export type { TranscriptRenameRequest } from "./editor/UnifiedTranscript";
export { paragraphsFromWords, type EditorBlock } from "./editor/blocks";

// Preferences
export * from "./state/proofreaderPrefs";

