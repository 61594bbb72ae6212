// The page decides when the cloud sync runs; the native side does the talking. One run at a time:
// fetch the service's manifest (the handshake), then push the local batch. Every run explains
// itself in "[qeb:sync]" console lines and leaves a summary for the top bar and its dialog.

import { errorText } from "@qeb/pipeline/errors";
import { useDesktopApi } from "@/api/NativeContext";
import type { DesktopApi } from "@/api/desktopApi";
import type { KavriPushResult } from "@/api/records";
import { syncStatusStore, type SyncBilling, type SyncStatus, type SyncSummary } from "@/shared/store/pageStores";
import { consoleSyncLogger, describeSyncError, SyncStepError, type SyncLogger } from "./syncLog";

export const SYNC_REQUEST_DEBOUNCE_MS = 3200;
/** Settings key of the last successful sync's time; while set, an unforced sync does nothing. */
export const INITIAL_SYNC_MARKER_KEY = "kavri.initialSyncAt";
export const ADMIN_MODE_KEY = "kavri.adminModeEnabled";

const MANIFEST_STEP = "manifest";
const PUSH_STEP = "push /api/v1/sync/batch";
const MANIFEST_SAMPLE_KEYS = 20;

export type CloudApi = Pick<
  DesktopApi,
  | "kavriGetApiKey"
  | "kavriGetBaseUrl"
  | "kavriRunInitialSync"
  | "kavriPushLocalTranscripts"
  | "kavriGetSyncDiagnostics"
  | "getSetting"
  | "saveSetting"
>;

interface StatusSink {
  update(patch: Partial<SyncStatus>): void;
}

export interface CloudSyncOptions {
  status?: StatusSink;
  logger?: SyncLogger;
  now?: () => Date;
}

export interface AdminModeState {
  allowed: boolean;
  enabled: boolean;
}

const isPlainObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);

const numberOr = <T>(v: unknown, fallback: T): number | T => (typeof v === "number" && Number.isFinite(v) ? v : fallback);

/** Billing figures of a push reply, each read defensively; null when there is no billing object. */
export function readSyncBilling(raw: unknown): SyncBilling | null {
  if (!isPlainObject(raw)) return null;
  return {
    plan: typeof raw.plan === "string" ? raw.plan : "",
    fxUsdToAud: numberOr(raw.fxUsdToAud, null),
    debitedAudCents: numberOr(raw.debitedAudCents, 0),
    balanceAudCents: numberOr(raw.balanceAudCents, null),
    walletExhausted: raw.walletExhausted === true,
    freeCapReached: raw.freeCapReached === true,
    freeMinutesUsed: numberOr(raw.freeMinutesUsed, null),
  };
}

/** The summary the top bar and the dialog show for one push reply. */
export function summaryOfPush(reply: unknown, at: string): SyncSummary {
  const r: KavriPushResult = isPlainObject(reply) ? reply : {};
  if (r.skipped) {
    return {
      at,
      accepted: {},
      errors: [],
      skipped: true,
      ...(typeof r.reason === "string" ? { reason: r.reason } : {}),
      billing: null,
    };
  }
  const errors = Array.isArray(r.errors)
    ? r.errors
        .filter((e): e is Record<string, unknown> => isPlainObject(e) && e.path != null && e.message != null)
        .map((e) => ({ path: String(e.path), message: String(e.message) }))
    : [];
  return { at, accepted: isPlainObject(r.accepted) ? r.accepted : {}, errors, billing: readSyncBilling(r.billing) };
}

function manifestSummary(manifest: unknown) {
  const keys = isPlainObject(manifest) ? Object.keys(manifest) : [];
  const out: Record<string, unknown> = {
    keyCount: keys.length,
    sampleKeys: keys.slice(0, MANIFEST_SAMPLE_KEYS),
    truncatedKeyCount: Math.max(0, keys.length - MANIFEST_SAMPLE_KEYS),
  };
  const recipes = isPlainObject(manifest) ? manifest.recipes : undefined;
  if (Array.isArray(recipes)) {
    const withTemplateId = recipes.filter(
      (r) => isPlainObject(r) && typeof r.templateId === "string" && r.templateId.trim() !== "",
    ).length;
    out.recipes = { count: recipes.length, withTemplateId };
  }
  return out;
}

function pushLogSummary(reply: unknown, summary: SyncSummary) {
  const r = isPlainObject(reply) ? reply : {};
  const accepted = isPlainObject(r.accepted)
    ? Object.fromEntries(Object.entries(r.accepted).filter(([, v]) => typeof v === "number"))
    : undefined;
  return { skipped: r.skipped === true, reason: r.reason, accepted, errorCount: summary.errors.length };
}

async function step<T>(name: string, run: () => Promise<T>): Promise<T> {
  try {
    return await run();
  } catch (err) {
    throw new SyncStepError(name, err);
  }
}

export function createCloudSync(api: CloudApi, options: CloudSyncOptions = {}) {
  const status = options.status ?? syncStatusStore;
  const logger = options.logger ?? consoleSyncLogger();
  const now = options.now ?? (() => new Date());

  let running: Promise<{ ran: boolean }> | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;

  /** Whether a cloud key is stored. The key is held only for this test and never logged. */
  async function hasKavriApiKey(): Promise<boolean> {
    const key = await api.kavriGetApiKey();
    return typeof key === "string" && key.length > 0;
  }

  async function run(force: boolean): Promise<{ ran: boolean }> {
    logger.log(`sync requested (force=${force ? "true" : "false"})`);
    if (!(await hasKavriApiKey())) {
      logger.log("skip: no connected Kavri account");
      return { ran: false };
    }
    if (!force) {
      const marker = await api.getSetting(INITIAL_SYNC_MARKER_KEY);
      if (typeof marker === "string" && marker !== "") {
        logger.log("skip: initial sync marker already present");
        return { ran: false };
      }
    }

    status.update({ syncing: true, label: "Syncing cloud data", lastSummary: null });
    let result: SyncSummary | null = null;
    try {
      const base = await api.kavriGetBaseUrl();
      logger.log("resolved Kavri base URL", base);
      logger.log("starting cloud sync handshake (GET …/api/v1/sync/manifest)");
      const manifest = await step(MANIFEST_STEP, () => api.kavriRunInitialSync());
      logger.log("handshake OK", manifestSummary(manifest));

      logger.log("pushing local transcripts to cloud (desktop batch push)");
      const reply = await step(PUSH_STEP, () => api.kavriPushLocalTranscripts());
      const summary = summaryOfPush(reply, now().toISOString());
      if (summary.skipped) {
        logger.warn("push skipped", pushLogSummary(reply, summary));
      } else {
        logger.log("push completed", pushLogSummary(reply, summary));
        if (summary.errors.length > 0) logger.warn("push finished with row errors", summary.errors);
        try {
          const d = await api.kavriGetSyncDiagnostics();
          logger.log("local usage ledger (post-push snapshot)", {
            transcriptsWithUsageEvents: d.transcriptsWithUsageEvents,
            usageEventRows: d.usageEventRows,
            usageEventRowsWithCost: d.usageEventRowsWithCost,
            replicateUsageRows: d.replicateUsageRows,
            replicateUsageRowsWithCost: d.replicateUsageRowsWithCost,
            latestUsageEventAt: d.latestUsageEventAt ?? null,
          });
        } catch (err) {
          logger.warn("post-push diagnostics skipped", describeSyncError(err));
        }
      }
      result = summary;
      await api.saveSetting(INITIAL_SYNC_MARKER_KEY, now().toISOString());
      logger.log("sync completed successfully");
      return { ran: true };
    } catch (err) {
      logger.warn("sync failed", describeSyncError(err));
      result = { at: now().toISOString(), accepted: {}, errors: [{ path: "sync", message: errorText(err) }], billing: null };
      throw err;
    } finally {
      status.update({ syncing: false, label: "", lastSummary: result });
    }
  }

  /** Runs one sync, or joins the one already running (whose force value then holds). */
  function runCloudSync(force = false): Promise<{ ran: boolean }> {
    if (running) {
      logger.log("sync already in-flight; reusing existing promise");
      return running;
    }
    const p = run(force).finally(() => {
      if (running === p) running = null;
    });
    running = p;
    return p;
  }

  /** (Re)starts the one pending timer; a burst of requests gives one run with the last request's
   *  force and delay. A failure shows in the summary, not here. */
  function requestCloudSync({ debounceMs = SYNC_REQUEST_DEBOUNCE_MS, force = true }: { debounceMs?: number; force?: boolean } = {}) {
    cancelCloudSyncRequest();
    timer = setTimeout(() => {
      timer = null;
      runCloudSync(force).catch(() => {});
    }, debounceMs);
  }

  function cancelCloudSyncRequest() {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  }

  // Admin mode: whether platform-admin tools are switched on. `preferred` is the stored choice,
  // which applies once the account allows it.
  let admin: AdminModeState = { allowed: false, enabled: false };
  let preferred = false;
  const adminListeners = new Set<() => void>();
  const setAdmin = (next: AdminModeState) => {
    admin = next;
    for (const l of [...adminListeners]) l();
  };

  const adminMode = {
    getAdminMode: (): AdminModeState => admin,
    subscribeAdminMode(listener: () => void): () => void {
      adminListeners.add(listener);
      return () => {
        adminListeners.delete(listener);
      };
    },
    async loadAdminMode(): Promise<void> {
      let value: string | null;
      try {
        value = await api.getSetting(ADMIN_MODE_KEY);
      } catch {
        return;
      }
      preferred = value === "1" || value === "true";
      setAdmin({ allowed: admin.allowed, enabled: preferred && admin.allowed });
    },
    setAdminModeAllowed(flag: unknown): void {
      const allowed = flag === true;
      // Becoming allowed brings back the stored choice; staying allowed keeps the current one.
      const enabled = allowed ? (admin.allowed ? admin.enabled : preferred) : false;
      setAdmin({ allowed, enabled });
    },
    setAdminModeEnabled(flag: unknown): void {
      const enabled = flag === true && admin.allowed;
      preferred = enabled;
      setAdmin({ allowed: admin.allowed, enabled });
      api.saveSetting(ADMIN_MODE_KEY, enabled ? "1" : "0").catch(() => {});
    },
  };

  return { hasKavriApiKey, runCloudSync, requestCloudSync, cancelCloudSyncRequest, ...adminMode };
}

export type CloudSync = ReturnType<typeof createCloudSync>;

// One orchestrator per native connection, so every part of the page shares its single run, its
// timer and its admin state.
const perApi = new WeakMap<object, CloudSync>();

export function cloudSyncFor(api: DesktopApi): CloudSync {
  let sync = perApi.get(api);
  if (!sync) {
    sync = createCloudSync(api);
    perApi.set(api, sync);
  }
  return sync;
}

export function useCloudSync(): CloudSync {
  return cloudSyncFor(useDesktopApi());
}
