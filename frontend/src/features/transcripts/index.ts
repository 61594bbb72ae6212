// The transcripts list (the start page) with its readiness gate, the processing chooser, and the
// window file drop.
export { TranscriptsList } from "./list/TranscriptsList";
export { ListServicesProvider, type ListServices } from "./list/listServices";
export { FileDropProvider, FILES_DROPPED_EVENT } from "./drop/FileDropProvider";
export { ProcessingChooser } from "./chooser/ProcessingChooser";
export { ImportServicesProvider, createImportServices } from "./chooser/importServices";
export type { ChoiceId, ImportServices, ProcessingChoiceOptions } from "./chooser/processingChoice";
