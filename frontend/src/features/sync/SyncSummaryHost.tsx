import { useSyncExternalStore, type ReactNode } from "react";
import { Dialog, DialogContent, DialogTitle } from "@/shared/ui";
import { syncStatusStore, syncSummaryDialogStore, type SyncSummary } from "@/shared/store/pageStores";

export const SYNC_SUMMARY_MAX_ERRORS = 40;

/** Shows the last cloud-sync summary while the dialog store is open and a summary exists. */
export function SyncSummaryHost() {
  const open = useSyncExternalStore(syncSummaryDialogStore.subscribe, syncSummaryDialogStore.getSnapshot);
  const status = useSyncExternalStore(syncStatusStore.subscribe, syncStatusStore.getSnapshot);
  if (!open || !status.lastSummary) return null;
  return <SyncSummaryDialog summary={status.lastSummary} onClose={syncSummaryDialogStore.close} />;
}

/** A finite number with the given decimals, or in the local format; null for anything else. */
export function numberText(value: unknown, decimals?: number): string | null {
  if (typeof value !== "number" || !Number.isFinite(value)) return null;
  return decimals === undefined ? value.toLocaleString() : value.toFixed(decimals);
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="space-y-1.5">
      <h3 className="text-[11px] font-semibold tracking-widest text-white/45 uppercase">{title}</h3>
      {children}
    </section>
  );
}

function Row({ name, value, valueClass = "text-white/85" }: { name: string; value: ReactNode; valueClass?: string }) {
  return (
    <div className="flex items-baseline justify-between gap-4 text-sm">
      <span className="text-white/60">{name}</span>
      <span className={`font-mono ${valueClass}`}>{value}</span>
    </div>
  );
}

/** The result of the last cloud sync, read-only: skip reason, billing, accepted rows, row errors. */
export function SyncSummaryDialog({ summary, onClose }: { summary: SyncSummary; onClose: () => void }) {
  const billing = summary.billing;
  const accepted = Object.entries(summary.accepted ?? {}).filter(
    (e): e is [string, number] => typeof e[1] === "number" && e[1] > 0,
  );
  const errors = summary.errors ?? [];
  const shown = errors.slice(0, SYNC_SUMMARY_MAX_ERRORS);
  const freeUsed = numberText(billing?.freeMinutesUsed, 1);

  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent
        aria-describedby={undefined}
        overlayProps={{
          role: "button",
          "aria-label": "Close sync summary",
          "data-testid": "sync-summary-backdrop",
          className: "bg-black/55",
          onClick: onClose,
        }}
        className="flex max-h-[85vh] max-w-[32rem] flex-col border-white/10 bg-slate-950 text-white"
      >
        <header className="border-b border-white/10 px-5 py-4">
          <DialogTitle>Cloud sync result</DialogTitle>
          <p className="mt-0.5 text-xs text-white/55">{new Date(summary.at).toLocaleString()}</p>
        </header>
        <div className="max-h-[60vh] space-y-4 overflow-y-auto px-5 py-4">
          {summary.skipped && (
            <p className="text-sm text-amber-300">{`Push skipped${summary.reason ? `: ${summary.reason}` : "."}`}</p>
          )}
          {billing && (
            <Section title="Billing">
              <Row name="plan" value={billing.plan || "—"} />
              <Row name="debitedAudCents" value={numberText(billing.debitedAudCents) ?? "—"} />
              <Row name="balanceAudCents" value={numberText(billing.balanceAudCents) ?? "—"} />
              <Row name="fxUsdToAud" value={numberText(billing.fxUsdToAud, 4) ?? "—"} />
              {billing.walletExhausted && <p className="font-mono text-sm text-amber-300">walletExhausted=true</p>}
              {billing.freeCapReached && (
                <p className="font-mono text-sm text-amber-300">{`freeCapReached=true${freeUsed ? ` (used ${freeUsed}m)` : ""}`}</p>
              )}
            </Section>
          )}
          <Section title="Accepted">
            {accepted.length === 0 ? (
              <p className="text-sm text-white/55">No rows accepted in this batch.</p>
            ) : (
              accepted.map(([kind, count]) => (
                <Row key={kind} name={kind} value={count.toLocaleString()} valueClass="text-emerald-300" />
              ))
            )}
          </Section>
          {errors.length > 0 && (
            <Section title="Errors">
              <ul className="space-y-1.5">
                {shown.map((e, i) => (
                  <li key={i} className="rounded border border-red-500/30 bg-red-500/10 px-2.5 py-1.5">
                    <div className="font-mono text-xs break-all text-red-200">{e.path}</div>
                    <div className="text-sm break-words text-red-100/90">{e.message}</div>
                  </li>
                ))}
              </ul>
              {errors.length > SYNC_SUMMARY_MAX_ERRORS && (
                <p className="text-sm text-white/55">{`…and ${errors.length - SYNC_SUMMARY_MAX_ERRORS} more`}</p>
              )}
            </Section>
          )}
        </div>
        <footer className="flex justify-end border-t border-white/10 px-5 py-3">
          <button
            type="button"
            onClick={onClose}
            className="rounded-md bg-white/10 px-3 py-1.5 text-sm text-white hover:bg-white/15"
          >
            Close
          </button>
        </footer>
      </DialogContent>
    </Dialog>
  );
}
