export { MatterIntelProvider, useMatterIntel, NOT_ENOUGH_TEXT } from "./MatterIntelProvider";
export type { AnalysisPhase, CloudSyncRequest, MatterIntelProviderProps, MatterIntelValue } from "./MatterIntelProvider";
export { MatterIntelDrawer } from "./MatterIntelDrawer";
export { MatterFieldEditor } from "./MatterFieldEditor";
export { describeSyncSummary, formatSyncTime } from "./syncText";
