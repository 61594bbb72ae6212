import type {
  KavriAccountStatus,
  KavriLinkResponse,
  KavriPollResponse,
  KavriPushResult,
  KavriSyncDiagnostics,
} from "../records";
import type { Call } from "./call";

/** Cloud sync (subsystem 8). The key passes through kavriStoreApiKey/kavriGetApiKey only; no
 *  wrapper logs its arguments or replies. */
export const cloudCommands = (call: Call) => ({
  kavriGetSyncDiagnostics: () => call<KavriSyncDiagnostics>("kavri_get_sync_diagnostics"),
  kavriLinkDevice: (deviceName: string) => call<KavriLinkResponse>("kavri_link_device", { deviceName }),
  kavriPollLink: (pollUrl: string) => call<KavriPollResponse>("kavri_poll_link", { pollUrl }),
  kavriStoreApiKey: (key: string) => call<void>("kavri_store_api_key", { key }),
  kavriGetApiKey: () => call<string | null>("kavri_get_api_key"),
  kavriClearApiKey: () => call<void>("kavri_clear_api_key"),
  kavriGetStatus: () => call<KavriAccountStatus>("kavri_get_status"),
  kavriOpenBrowser: (url: string) => call<void>("kavri_open_browser", { url }),
  kavriGetBaseUrl: () => call<string>("kavri_get_base_url"),
  kavriSetBaseUrl: (url: string) => call<void>("kavri_set_base_url", { url }),
  kavriRunInitialSync: () => call<Record<string, unknown>>("kavri_run_initial_sync"),
  kavriPushLocalTranscripts: () => call<KavriPushResult>("kavri_push_local_transcripts"),
});
