import type { SyncStatus } from "@/shared/store/pageStores";

/** One line on the last cloud sync. */
export function describeSyncSummary(state: Pick<SyncStatus, "lastSummary">): string {
  const summary = state.lastSummary;
  if (!summary || !summary.accepted || typeof summary.accepted !== "object") return "No cloud sync summary yet";
  const count = (summary.accepted as Record<string, unknown>).transcripts;
  if (count !== undefined && count !== null) return `Accepted ${String(count)} transcript${count === 1 ? "" : "s"}`;
  if (summary.skipped) return `Skipped: ${summary.reason || "no changes"}`;
  return "Sync completed";
}

export function formatSyncTime(at: string | null | undefined): string {
  if (!at) return "Not synced yet";
  const t = new Date(at);
  if (Number.isNaN(t.getTime())) return "Last sync time unknown";
  return t.toLocaleString();
}

/** Seconds as HH:MM:SS.mmm. */
export function formatClock(seconds: number): string {
  const ms = Math.max(0, Math.round(seconds * 1000));
  const pad = (n: number, w = 2) => String(n).padStart(w, "0");
  const h = Math.floor(ms / 3_600_000);
  const m = Math.floor((ms % 3_600_000) / 60_000);
  const s = Math.floor((ms % 60_000) / 1000);
  return `${pad(h)}:${pad(m)}:${pad(s)}.${pad(ms % 1000, 3)}`;
}
