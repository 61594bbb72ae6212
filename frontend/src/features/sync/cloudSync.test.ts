import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SyncStatus } from "@/shared/store/pageStores";
import { createCloudSync, INITIAL_SYNC_MARKER_KEY, summaryOfPush, type CloudApi } from "./cloudSync";
import { formatSyncLogValue, SyncStepError } from "./syncLog";

const AT = new Date("2026-03-01T10:00:00.000Z");

function setup(over: Partial<Record<keyof CloudApi, (...a: never[]) => unknown>> = {}, settings: Record<string, string> = {}) {
  const stored = new Map(Object.entries(settings));
  const api = {
    kavriGetApiKey: vi.fn(async () => "kv_secret_key"),
    kavriGetBaseUrl: vi.fn(async () => "https://kavri.app"),
    kavriRunInitialSync: vi.fn(async () => ({ recipes: [{ templateId: "t" }, { templateId: " " }], transcripts: [] })),
    kavriPushLocalTranscripts: vi.fn(async () => ({ accepted: { transcripts: 2 }, errors: [], billing: null })),
    kavriGetSyncDiagnostics: vi.fn(async () => ({ usageEventRows: 1 })),
    getSetting: vi.fn(async (k: string) => stored.get(k) ?? null),
    saveSetting: vi.fn(async (k: string, v: string) => void stored.set(k, v)),
    ...over,
  } as unknown as CloudApi & Record<string, ReturnType<typeof vi.fn>>;
  const states: SyncStatus[] = [];
  let current: SyncStatus = { syncing: false, label: "", lastSummary: null };
  const status = {
    update(patch: Partial<SyncStatus>) {
      current = { ...current, ...patch };
      states.push(current);
    },
  };
  const lines: string[] = [];
  const logger = {
    log: (m: string, ...v: unknown[]) => lines.push(["log", m, ...v.map(formatSyncLogValue)].join(" | ")),
    warn: (m: string, ...v: unknown[]) => lines.push(["warn", m, ...v.map(formatSyncLogValue)].join(" | ")),
  };
  const sync = createCloudSync(api, { status, logger, now: () => AT });
  return { api, sync, states, stored, lines, last: () => current };
}

describe("runCloudSync", () => {
  it("skips without a stored key and never shows the sync as running", async () => {
    const s = setup({ kavriGetApiKey: async () => null });
    await expect(s.sync.runCloudSync(true)).resolves.toEqual({ ran: false });
    expect(s.states).toEqual([]);
    expect(s.api.kavriRunInitialSync).not.toHaveBeenCalled();
  });

  it("skips an unforced run once the marker is set, but a forced one runs", async () => {
    const s = setup({}, { [INITIAL_SYNC_MARKER_KEY]: "2026-01-01T00:00:00.000Z" });
    await expect(s.sync.runCloudSync()).resolves.toEqual({ ran: false });
    expect(s.states).toEqual([]);
    await expect(s.sync.runCloudSync(true)).resolves.toEqual({ ran: true });
    expect(s.states.map((x) => x.syncing)).toEqual([true, false]);
  });

  it("runs the handshake and push once, stores the marker and leaves a summary", async () => {
    const s = setup();
    await expect(s.sync.runCloudSync()).resolves.toEqual({ ran: true });
    expect(s.states[0]).toEqual({ syncing: true, label: "Syncing cloud data", lastSummary: null });
    expect(s.last()).toEqual({
      syncing: false,
      label: "",
      lastSummary: { at: AT.toISOString(), accepted: { transcripts: 2 }, errors: [], billing: null },
    });
    expect(s.stored.get(INITIAL_SYNC_MARKER_KEY)).toBe(AT.toISOString());
    expect(s.lines).toContain('log | handshake OK | {"keyCount":2,"sampleKeys":["recipes","transcripts"],"truncatedKeyCount":0,"recipes":{"count":2,"withTemplateId":1}}');
    expect(s.api.kavriGetSyncDiagnostics).toHaveBeenCalledTimes(1);
    // The key reaches no log line.
    expect(s.lines.join("\n")).not.toContain("kv_secret_key");
  });

  it("shares one run between concurrent calls, whatever their force", async () => {
    let release: (() => void) | undefined;
    const gate = new Promise<object>((r) => (release = () => r({})));
    const s = setup({ kavriRunInitialSync: vi.fn(() => gate) });
    const first = s.sync.runCloudSync(false);
    await vi.waitFor(() => expect(s.api.kavriRunInitialSync).toHaveBeenCalled());
    const second = s.sync.runCloudSync(true);
    expect(second).toBe(first);
    release!();
    await first;
    expect(s.api.kavriPushLocalTranscripts).toHaveBeenCalledTimes(1);
    // Settled runs are forgotten: the next call starts anew.
    await s.sync.runCloudSync(true);
    expect(s.api.kavriPushLocalTranscripts).toHaveBeenCalledTimes(2);
  });

  it("treats a skipped push as a completed run without diagnostics", async () => {
    const s = setup({
      kavriPushLocalTranscripts: async () => ({ ok: true, skipped: true, reason: "push_endpoint_not_found", status: 404 }),
    });
    await expect(s.sync.runCloudSync()).resolves.toEqual({ ran: true });
    expect(s.last().lastSummary).toEqual({
      at: AT.toISOString(),
      accepted: {},
      errors: [],
      skipped: true,
      reason: "push_endpoint_not_found",
      billing: null,
    });
    expect(s.stored.has(INITIAL_SYNC_MARKER_KEY)).toBe(true);
    expect(s.api.kavriGetSyncDiagnostics).not.toHaveBeenCalled();
    expect(s.lines.some((l) => l.startsWith("warn | push skipped"))).toBe(true);
  });

  it.each([
    ["manifest", { kavriRunInitialSync: async () => Promise.reject("Network error: connection refused") },
      "manifest — Network error: connection refused"],
    ["push", { kavriPushLocalTranscripts: async () => Promise.reject("Server error 500: boom") },
      "push /api/v1/sync/batch — Server error 500: boom"],
    ["manifest key", { kavriRunInitialSync: async () => Promise.reject("unauthorized") }, "manifest — unauthorized"],
  ])("a failed %s step rejects with a step error and one summary entry", async (_l, over, message) => {
    const s = setup(over as never);
    const err = await s.sync.runCloudSync(true).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(SyncStepError);
    expect((err as Error).name).toBe("SyncStepError");
    expect((err as Error).message).toBe(message);
    expect(s.last()).toMatchObject({ syncing: false, lastSummary: { errors: [{ path: "sync", message }], billing: null } });
    expect(s.stored.has(INITIAL_SYNC_MARKER_KEY)).toBe(false);
    expect(s.lines.some((l) => l.startsWith("warn | sync failed | ") && l.includes('"kind":"SyncStepError"'))).toBe(true);
  });

  it("a failing diagnostics call only warns", async () => {
    const s = setup({ kavriGetSyncDiagnostics: async () => Promise.reject("db locked") });
    await expect(s.sync.runCloudSync()).resolves.toEqual({ ran: true });
    expect(s.lines).toContain('warn | post-push diagnostics skipped | {"kind":"string","message":"db locked"}');
  });
});

describe("requestCloudSync", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("turns three requests 1 s apart into one run 3.2 s after the last", async () => {
    const s = setup();
    const run = vi.spyOn(s.sync, "runCloudSync");
    for (let i = 0; i < 3; i++) {
      s.sync.requestCloudSync();
      await vi.advanceTimersByTimeAsync(1000);
    }
    expect(s.api.kavriGetApiKey).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(2199);
    expect(s.api.kavriGetApiKey).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(s.api.kavriGetApiKey).toHaveBeenCalledTimes(1);
    expect(run).not.toHaveBeenCalled(); // the timer runs the instance's own function
  });

  it("cancel clears the pending request; a failing run is swallowed", async () => {
    const s = setup({ kavriRunInitialSync: async () => Promise.reject("Network error: x") });
    s.sync.requestCloudSync({ debounceMs: 100 });
    s.sync.cancelCloudSyncRequest();
    await vi.advanceTimersByTimeAsync(500);
    expect(s.api.kavriGetApiKey).not.toHaveBeenCalled();
    s.sync.requestCloudSync({ debounceMs: 100 });
    await vi.advanceTimersByTimeAsync(100);
    expect(s.last().lastSummary?.errors[0]?.path).toBe("sync");
  });
});

describe("summaryOfPush", () => {
  it("keeps only complete error rows and reads billing defensively", () => {
    const summary = summaryOfPush(
      {
        accepted: { transcripts: 1 },
        errors: [{ path: "transcripts[0]", message: "bad" }, "x", { path: "p" }],
        billing: { plan: 5, walletExhausted: "true", balanceAudCents: 120 },
      },
      "t",
    );
    expect(summary.errors).toEqual([{ path: "transcripts[0]", message: "bad" }]);
    expect(summary.billing).toEqual({
      plan: "",
      fxUsdToAud: null,
      debitedAudCents: 0,
      balanceAudCents: 120,
      walletExhausted: false,
      freeCapReached: false,
      freeMinutesUsed: null,
    });
  });

  it.each([["a list", []], ["a text", "x"], ["null", null]])("billing given as %s reads as none", (_l, billing) => {
    expect(summaryOfPush({ billing }, "t").billing).toBeNull();
  });

  it("a reply that is not an object gives an empty summary", () => {
    expect(summaryOfPush("<html>", "t")).toEqual({ at: "t", accepted: {}, errors: [], billing: null });
  });
});

describe("formatSyncLogValue", () => {
  it.each([
    [undefined, "undefined"],
    [null, "null"],
    ["text", "text"],
    [42, "42"],
    [false, "false"],
    [{ a: [1] }, '{"a":[1]}'],
    [10n, "[value not JSON-serializable]"],
  ])("%s → %s", (value, text) => {
    expect(formatSyncLogValue(value)).toBe(text);
  });

  it("cuts JSON at 16000 characters and names the full length", () => {
    const value = { a: "x".repeat(19992) }; // 20000 characters of JSON
    const json = JSON.stringify(value);
    expect(formatSyncLogValue(value)).toBe(`${json.slice(0, 16000)}… (truncated from 20000 chars)`);
    expect(formatSyncLogValue({ a: "x".repeat(15992) })).toHaveLength(16000);
  });

  it("writes an error as name, message and at most 8 stack lines", () => {
    const err = new Error("boom");
    err.stack = ["Error: boom", ...Array.from({ length: 12 }, (_, i) => `    at f${i}`)].join("\n");
    const lines = formatSyncLogValue(err).split("\n");
    expect(lines[0]).toBe("Error: boom");
    expect(lines).toHaveLength(9);
  });
});

describe("admin mode", () => {
  it("refuses to enable while not allowed and stores 0", async () => {
    const s = setup();
    s.sync.setAdminModeEnabled(true);
    expect(s.sync.getAdminMode()).toEqual({ allowed: false, enabled: false });
    await vi.waitFor(() => expect(s.stored.get("kavri.adminModeEnabled")).toBe("0"));
  });

  it.each([["1", true], ["true", true], ["0", false], ["yes", false]])(
    "a stored %s counts as on=%s once the account allows it",
    async (stored, on) => {
      const s = setup({}, { "kavri.adminModeEnabled": stored });
      const seen = vi.fn();
      s.sync.subscribeAdminMode(seen);
      await s.sync.loadAdminMode();
      expect(s.sync.getAdminMode().enabled).toBe(false);
      s.sync.setAdminModeAllowed(true);
      expect(s.sync.getAdminMode()).toEqual({ allowed: true, enabled: on });
      s.sync.setAdminModeAllowed(false);
      expect(s.sync.getAdminMode()).toEqual({ allowed: false, enabled: false });
      expect(seen).toHaveBeenCalledTimes(3);
    },
  );
});
