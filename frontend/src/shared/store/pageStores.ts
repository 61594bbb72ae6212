import type { ReactNode } from "react";

// Small module-level stores that connect parts of the page which do not hold each other (the
// proofreader and the top bar, the cloud sync and its dialog). Each value is replaced on every
// change, so getSnapshot is stable between changes and views re-render only on a real change.

type Listener = () => void;

export function createValueStore<T>(initial: T) {
  let value = initial;
  const listeners = new Set<Listener>();
  return {
    subscribe(listener: Listener): () => void {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    getSnapshot: (): T => value,
    put(next: T): void {
      value = next;
      for (const listener of [...listeners]) listener();
    },
  };
}

export interface ExportAction {
  id: string;
  label: string;
  onSelect: () => void;
  /** Listed but not choosable (an export whose prerequisites are missing). */
  disabled?: boolean;
}

export interface ExportActionGroup {
  id: string;
  label: string;
  children: ExportAction[];
}

export type ExportMenuEntry = ExportAction | ExportActionGroup;

export function isExportActionGroup(entry: ExportMenuEntry): entry is ExportActionGroup {
  const children = (entry as Partial<ExportActionGroup>).children;
  return Array.isArray(children) && children.length > 0;
}

export interface ProofreaderTitleBar {
  title: string;
  duration: string;
  uploadedAt: string;
  status: string;
  exportMenuLabel: string;
  exportActions: ExportMenuEntry[];
}

const titleBarDefaults = (): ProofreaderTitleBar => ({
  title: "Proofreader",
  duration: "--:--",
  uploadedAt: "Unknown",
  status: "Active",
  exportMenuLabel: "Export",
  exportActions: [],
});

const titleBar = createValueStore<ProofreaderTitleBar>(titleBarDefaults());

export const proofreaderTitleBarStore = {
  subscribe: titleBar.subscribe,
  getSnapshot: titleBar.getSnapshot,
  set(patch: Partial<ProofreaderTitleBar>): void {
    titleBar.put({ ...titleBarDefaults(), ...titleBar.getSnapshot(), ...patch });
  },
  reset(): void {
    titleBar.put(titleBarDefaults());
  },
};

export interface DebugPanelState {
  available: boolean;
  open: boolean;
  tab: string;
  setOpen: (open: boolean) => void;
  setTab: (tab: string) => void;
  panel: ReactNode | null;
  filename: string | null;
}

const debugPanelDefaults = (): DebugPanelState => ({
  available: false,
  open: false,
  tab: "session",
  setOpen: () => {},
  setTab: () => {},
  panel: null,
  filename: null,
});

const debugPanel = createValueStore<DebugPanelState>(debugPanelDefaults());

export const debugPanelStore = {
  subscribe: debugPanel.subscribe,
  getSnapshot: debugPanel.getSnapshot,
  replace(next: DebugPanelState): void {
    debugPanel.put({ ...next });
  },
  reset(): void {
    debugPanel.put(debugPanelDefaults());
  },
};

/** Billing figures of a cloud sync, as the service returns them. */
export interface SyncBilling {
  plan: string;
  debitedAudCents: number;
  balanceAudCents?: number | null;
  fxUsdToAud?: number | null;
  walletExhausted: boolean;
  freeCapReached: boolean;
  freeMinutesUsed?: number | null;
}

/** The result of the last cloud sync. */
export interface SyncSummary {
  at: string;
  accepted: Record<string, unknown>;
  errors: Array<{ path: string; message: string }>;
  billing: SyncBilling | null;
  skipped?: boolean;
  reason?: string;
}

export interface SyncStatus {
  syncing: boolean;
  label: string;
  lastSummary: SyncSummary | null;
}

const syncStatus = createValueStore<SyncStatus>({ syncing: false, label: "", lastSummary: null });

export const syncStatusStore = {
  subscribe: syncStatus.subscribe,
  getSnapshot: syncStatus.getSnapshot,
  update(patch: Partial<SyncStatus>): void {
    syncStatus.put({ ...syncStatus.getSnapshot(), ...patch });
  },
};

const syncSummaryDialog = createValueStore<boolean>(false);

export const syncSummaryDialogStore = {
  subscribe: syncSummaryDialog.subscribe,
  getSnapshot: syncSummaryDialog.getSnapshot,
  open(): void {
    if (!syncSummaryDialog.getSnapshot()) syncSummaryDialog.put(true);
  },
  close(): void {
    if (syncSummaryDialog.getSnapshot()) syncSummaryDialog.put(false);
  },
};
