// The page's side of the cloud sync: the orchestrator (one run at a time, its debounced trigger,
// the admin-mode switch), the endpoint switch and the sync summary dialog.
export { ApiEndpointBadge, ApiEndpointPill } from "./ApiEndpointBadge";
export { SyncSummaryDialog, SyncSummaryHost, SYNC_SUMMARY_MAX_ERRORS } from "./SyncSummaryHost";
export {
  ADMIN_MODE_KEY,
  INITIAL_SYNC_MARKER_KEY,
  SYNC_REQUEST_DEBOUNCE_MS,
  cloudSyncFor,
  createCloudSync,
  useCloudSync,
  type AdminModeState,
  type CloudSync,
} from "./cloudSync";
export { SYNC_LOG_VALUE_LIMIT, SyncStepError, describeSyncError, formatSyncLogValue } from "./syncLog";
export {
  KAVRI_LOCAL_BASE_URL,
  KAVRI_PRODUCTION_BASE_URL,
  KAVRI_PRODUCTION_HOST,
  apiEndpointStoreFor,
  isProductionBaseUrl,
  normalizeBaseUrl,
} from "./endpoint";
