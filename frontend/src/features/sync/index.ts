// The page's side of the cloud sync: the endpoint switch and the sync summary dialog. The
// orchestrator, the top bar's sync button and the account page's device link come later.
export { ApiEndpointBadge } from "./ApiEndpointBadge";
export { SyncSummaryHost } from "./SyncSummaryHost";
