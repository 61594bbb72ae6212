import type { KavriSyncDiagnostics } from "../records";
import type { Call } from "./call";

/** Cloud sync (subsystem 8): the debug console's one call so far; its siblings come with the
 *  sync pages. */
export const cloudCommands = (call: Call) => ({
  kavriGetSyncDiagnostics: () => call<KavriSyncDiagnostics>("kavri_get_sync_diagnostics"),
});
