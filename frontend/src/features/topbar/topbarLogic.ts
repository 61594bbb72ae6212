// The top bar's rules without React: hiding on scroll, the sync button's look, the admin address.

import type { SyncSummary } from "@/shared/store/pageStores";

export const FIRST_SYNC_DELAY_MS = 3000;
export const PERIODIC_SYNC_MS = 300_000;
const SCROLL_STEP = 10;

export interface ScrollState {
  shown: boolean;
  lastY: number;
}

/** One scroll event: near the top always shows; more than 10 px down hides; more than 10 px up
 *  shows; smaller moves change nothing. The position is recorded in every case. */
export function scrollStep(state: ScrollState, y: number): ScrollState {
  let shown = state.shown;
  if (y < SCROLL_STEP) shown = true;
  else if (y > state.lastY + SCROLL_STEP) shown = false;
  else if (y < state.lastY - SCROLL_STEP) shown = true;
  return { shown, lastY: y };
}

export const hasSyncIssue = (summary: SyncSummary | null): boolean =>
  !!summary && (summary.errors.length > 0 || summary.skipped === true);

export interface SyncButtonLook {
  colour: string;
  tooltip: string;
  ariaLabel: string;
}

const NEUTRAL = "text-white/45 hover:text-white/80";
const ISSUE = "text-amber-300/90 hover:text-amber-200";

function hourMinute(iso: string): string {
  const d = new Date(iso);
  return `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;
}

/** The sync button's colour, tooltip and name: the issue colour wins over busy, busy over neutral. */
export function syncButtonLook({
  busy,
  summary,
  label,
}: {
  busy: boolean;
  summary: SyncSummary | null;
  label: string;
}): SyncButtonLook {
  const issue = hasSyncIssue(summary);
  const colour = issue ? ISSUE : busy ? "text-sky-300" : NEUTRAL;
  if (busy) return { colour, tooltip: label || "Syncing cloud data…", ariaLabel: "Cloud sync in progress" };
  if (issue) {
    return { colour, tooltip: "Last sync had issues — click for details", ariaLabel: "Cloud sync had issues — view details" };
  }
  if (summary) {
    return {
      colour,
      tooltip: `Synced ${hourMinute(summary.at)}\nDouble-click to view summary, click to sync now`,
      ariaLabel: "Sync cloud data now",
    };
  }
  return { colour, tooltip: "Sync now", ariaLabel: "Sync cloud data now" };
}

/** The cloud service's admin page for a base address (one trailing "/" removed). */
export const adminPageUrl = (baseUrl: string): string => `${baseUrl.replace(/\/$/, "")}/admin`;
