import { useSyncExternalStore } from "react";
import { syncStatusStore, syncSummaryDialogStore, type SyncSummary } from "@/shared/store/pageStores";

/** Shows the last cloud-sync summary while the dialog store is open and a summary exists. */
export function SyncSummaryHost() {
  const open = useSyncExternalStore(syncSummaryDialogStore.subscribe, syncSummaryDialogStore.getSnapshot);
  const status = useSyncExternalStore(syncStatusStore.subscribe, syncStatusStore.getSnapshot);
  if (!open || !status.lastSummary) return null;
  return <SyncSummaryDialog summary={status.lastSummary} onClose={syncSummaryDialogStore.close} />;
}

/** Minimal form of the summary dialog; the full one (billing, accepted rows, errors) comes with
 *  the cloud sync. */
function SyncSummaryDialog({ summary, onClose }: { summary: SyncSummary; onClose: () => void }) {
  return (
    <div className="fixed inset-0 z-[100] flex items-center justify-center">
      <button
        type="button"
        aria-label="Close sync summary"
        className="absolute inset-0 bg-black/55 backdrop-blur-sm"
        onClick={onClose}
      />
      <dialog
        open
        aria-labelledby="sync-summary-title"
        className="relative m-0 w-full max-w-lg rounded-lg border border-border bg-card p-4 text-card-foreground"
      >
        <h2 id="sync-summary-title" className="text-lg font-semibold">
          Cloud sync result
        </h2>
        <p className="text-sm text-muted-foreground">{new Date(summary.at).toLocaleString()}</p>
        <div className="mt-4 flex justify-end">
          <button type="button" onClick={onClose} className="rounded-md bg-secondary px-3 py-1.5 text-sm">
            Close
          </button>
        </div>
      </dialog>
    </div>
  );
}
