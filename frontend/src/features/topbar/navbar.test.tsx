import { act, fireEvent, render, screen } from "@testing-library/react";
import { createMemoryRouter, Outlet, RouterProvider } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NativeProvider } from "@/api/NativeContext";
import { useCloudSync, type CloudSync } from "@/features/sync";
import {
  debugPanelStore,
  proofreaderTitleBarStore,
  syncStatusStore,
  syncSummaryDialogStore,
  type SyncSummary,
} from "@/shared/store/pageStores";
import { createFakeNative } from "@/test/fakeNative";
import { AnimatedValueChip } from "./AnimatedValueChip";
import { TopBar } from "./TopBar";
import { adminPageUrl, scrollStep, syncButtonLook } from "./topbarLogic";

const summary = (patch: Partial<SyncSummary> = {}): SyncSummary => ({
  at: "2026-03-01T09:05:00",
  accepted: {},
  errors: [],
  billing: null,
  ...patch,
});

type Handlers = Parameters<typeof createFakeNative>[0];

function mountBar(path: string, handlers: Handlers = {}) {
  const fake = createFakeNative({
    kavri_get_api_key: () => null,
    get_setting: () => null,
    save_setting: () => null,
    ...handlers,
  });
  const spied: { cloud?: CloudSync } = {};
  // Renders before the bar, so the bar's own calls go through the spies.
  function Probe() {
    const cloud = useCloudSync();
    if (!spied.cloud) {
      spied.cloud = cloud;
      vi.spyOn(cloud, "requestCloudSync");
      vi.spyOn(cloud, "runCloudSync").mockImplementation(async () => ({ ran: true }));
      vi.spyOn(cloud, "cancelCloudSyncRequest");
      vi.spyOn(cloud, "setAdminModeAllowed");
    }
    return null;
  }
  const page = <section data-page />;
  const router = createMemoryRouter(
    [
      {
        element: (
          <>
            <Probe />
            <TopBar onShowShortcuts={() => {}} />
            <Outlet />
          </>
        ),
        children: ["/transcripts", "/recipes", "/transcripts/:id", "/settings/transcripts"].map((p) => ({ path: p, element: page })),
      },
    ],
    { initialEntries: [path] },
  );
  const view = render(
    <NativeProvider native={fake.native}>
      <RouterProvider router={router} />
    </NativeProvider>,
  );
  return { fake, view, router, cloud: () => spied.cloud! };
}

const flush = () => act(async () => {});
const syncButton = () => screen.getByTestId("sync-button");

beforeEach(() => {
  syncStatusStore.update({ syncing: false, label: "", lastSummary: null });
  syncSummaryDialogStore.close();
  proofreaderTitleBarStore.reset();
  debugPanelStore.reset();
});
afterEach(() => vi.useRealTimers());

describe("scrollStep", () => {
  it("hides after more than 10 px down, shows after more than 10 px up or near the top", () => {
    const steps: Array<[y: number, shown: boolean]> = [[30, false], [19, true], [25, true], [40, false], [35, false], [5, true]];
    let state = { shown: true, lastY: 0 };
    for (const [y, shown] of steps) {
      state = scrollStep(state, y);
      expect([y, state.shown]).toEqual([y, shown]);
    }
  });

  it("hides the bar on a long page but never in proofreader mode", async () => {
    for (const [path, hidden] of [["/transcripts", true], ["/transcripts/x", false]] as const) {
      const { view } = mountBar(path);
      await flush();
      Object.defineProperty(window, "scrollY", { value: 30, configurable: true });
      fireEvent.scroll(window);
      const header = view.container.querySelector("[data-app-navbar]")!;
      expect(header.hasAttribute("data-hidden")).toBe(hidden);
      Object.defineProperty(window, "scrollY", { value: 0, configurable: true });
      view.unmount();
    }
  });
});

describe("syncButtonLook", () => {
  const issue = summary({ errors: [{ path: "sync", message: "x" }] });
  it.each([
    ["busy", true, null, "Working", "text-sky-300", "Working", "Cloud sync in progress"],
    ["busy without label", true, null, "", "text-sky-300", "Syncing cloud data…", "Cloud sync in progress"],
    ["busy with an issue", true, issue, "", "text-amber-300/90 hover:text-amber-200", "Syncing cloud data…", "Cloud sync in progress"],
    ["an issue", false, issue, "", "text-amber-300/90 hover:text-amber-200", "Last sync had issues — click for details",
      "Cloud sync had issues — view details"],
    ["a skipped push", false, summary({ skipped: true }), "", "text-amber-300/90 hover:text-amber-200",
      "Last sync had issues — click for details", "Cloud sync had issues — view details"],
    ["a clean summary", false, summary(), "", "text-white/45 hover:text-white/80",
      "Synced 09:05\nDouble-click to view summary, click to sync now", "Sync cloud data now"],
    ["no summary", false, null, "", "text-white/45 hover:text-white/80", "Sync now", "Sync cloud data now"],
  ])("%s", (_l, busy, s, label, colour, tooltip, ariaLabel) => {
    expect(syncButtonLook({ busy, summary: s, label })).toEqual({ colour, tooltip, ariaLabel });
  });
});

describe("the sync clock", () => {
  it("asks for a sync 3000 ms after mount, runs every 300000 ms, survives navigation, stops on unmount", async () => {
    vi.useFakeTimers();
    const { router, view, cloud } = mountBar("/transcripts");
    await flush();
    expect(cloud().requestCloudSync).toHaveBeenCalledTimes(1);
    expect(cloud().requestCloudSync).toHaveBeenCalledWith({ debounceMs: 3000, force: true });
    await act(() => router.navigate("/recipes"));
    await act(async () => vi.advanceTimersByTime(300_000));
    expect(cloud().runCloudSync).toHaveBeenCalledTimes(1);
    expect(cloud().runCloudSync).toHaveBeenLastCalledWith(true);
    await act(async () => vi.advanceTimersByTime(300_000));
    expect(cloud().runCloudSync).toHaveBeenCalledTimes(2);
    expect(cloud().requestCloudSync).toHaveBeenCalledTimes(1);
    view.unmount();
    expect(cloud().cancelCloudSyncRequest).toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(600_000));
    expect(cloud().runCloudSync).toHaveBeenCalledTimes(2);
  });

  it("warns when a periodic run fails", async () => {
    vi.useFakeTimers();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { cloud } = mountBar("/transcripts");
    await flush();
    vi.mocked(cloud().runCloudSync).mockRejectedValueOnce("manifest — Network error: refused");
    await act(async () => vi.advanceTimersByTime(300_000));
    expect(warn).toHaveBeenCalledWith("[Navbar] periodic Kavri sync failed | manifest — Network error: refused");
    warn.mockRestore();
  });
});

describe("the sync button", () => {
  it("opens the summary instead of syncing when the last sync had issues", async () => {
    syncStatusStore.update({ lastSummary: summary({ errors: [{ path: "sync", message: "Server error 500: boom" }] }) });
    const { cloud } = mountBar("/transcripts");
    await flush();
    expect(screen.getByTestId("sync-issue-dot")).toBeTruthy();
    fireEvent.click(syncButton());
    expect(syncSummaryDialogStore.getSnapshot()).toBe(true);
    expect(cloud().runCloudSync).not.toHaveBeenCalled();
  });

  it("syncs on a click without issues, then opens the summary", async () => {
    const { cloud } = mountBar("/transcripts");
    await flush();
    vi.mocked(cloud().runCloudSync).mockImplementationOnce(async () => {
      syncStatusStore.update({ lastSummary: summary() });
      return { ran: true };
    });
    fireEvent.click(syncButton());
    await flush();
    expect(cloud().cancelCloudSyncRequest).toHaveBeenCalled();
    expect(cloud().runCloudSync).toHaveBeenCalledWith(true);
    expect(syncSummaryDialogStore.getSnapshot()).toBe(true);
  });

  it("does nothing while busy, and a Shift double-click does nothing", async () => {
    syncStatusStore.update({ syncing: true, label: "Syncing cloud data" });
    const { cloud } = mountBar("/transcripts");
    await flush();
    expect(syncButton()).toHaveProperty("disabled", true);
    expect(syncButton().getAttribute("aria-label")).toBe("Cloud sync in progress");
    act(() => syncStatusStore.update({ syncing: false, label: "", lastSummary: summary() }));
    fireEvent.doubleClick(syncButton(), { shiftKey: true });
    expect(syncSummaryDialogStore.getSnapshot()).toBe(false);
    fireEvent.doubleClick(syncButton());
    expect(syncSummaryDialogStore.getSnapshot()).toBe(true);
    expect(cloud().runCloudSync).not.toHaveBeenCalled();
  });
});

describe("admin detection", () => {
  it("hides Admin without a key and tells the admin store", async () => {
    const { cloud } = mountBar("/transcripts");
    await flush();
    expect(screen.queryByRole("button", { name: "Admin" })).toBeNull();
    expect(cloud().setAdminModeAllowed).toHaveBeenCalledWith(false);
  });

  it("shows Admin for a platform administrator and opens the admin page in the browser", async () => {
    const { fake, cloud } = mountBar("/transcripts", {
      kavri_get_api_key: () => "k",
      kavri_get_status: () => ({ isPlatformSuperAdmin: true }),
      kavri_get_base_url: () => "https://cloud.example.test/",
      kavri_open_browser: () => null,
    });
    await flush();
    expect(cloud().setAdminModeAllowed).toHaveBeenLastCalledWith(true);
    fireEvent.click(screen.getByRole("button", { name: "Admin" }));
    await flush();
    expect(fake.callsOf("kavri_open_browser")[0]?.args).toEqual({ url: "https://cloud.example.test/admin" });
  });

  it("drops an answer that arrives after the path changed", async () => {
    const answers: Array<(v: unknown) => void> = [];
    const { router } = mountBar("/transcripts", {
      kavri_get_api_key: () => "k",
      kavri_get_status: () => new Promise((r) => answers.push(r)),
    });
    await flush();
    await act(() => router.navigate("/recipes"));
    await flush();
    expect(answers).toHaveLength(2);
    await act(async () => answers[1]!({ isPlatformSuperAdmin: false }));
    await act(async () => answers[0]!({ isPlatformSuperAdmin: true }));
    expect(screen.queryByRole("button", { name: "Admin" })).toBeNull();
  });

  it("builds the admin address with one trailing slash removed", () => {
    expect(adminPageUrl("https://a.test/")).toBe("https://a.test/admin");
    expect(adminPageUrl("https://a.test")).toBe("https://a.test/admin");
  });
});

describe("proofreader mode", () => {
  it("shows the four chips, an em dash for an empty title, and Tools that close when the proofreader is left", async () => {
    const setOpen = vi.fn((open: boolean) => debugPanelStore.replace({ ...debugPanelStore.getSnapshot(), open }));
    debugPanelStore.replace({ ...debugPanelStore.getSnapshot(), available: true, open: false, setOpen, filename: "hearing.trm" });
    proofreaderTitleBarStore.set({ title: "  ", duration: "1:02:03", uploadedAt: "3 Mar", status: "Completed" });
    const { router } = mountBar("/transcripts/abc");
    await flush();
    const chips = [...document.querySelectorAll("[data-chip-text]")].map((e) => e.textContent);
    expect(chips).toEqual(["—", "DURATION 1:02:03", "UPLOADED 3 MAR", "STATUS COMPLETED"]);
    expect(screen.queryByRole("link", { name: "Recipes" })).toBeNull();

    const tools = screen.getByTitle("Tools (hearing.trm)");
    fireEvent.click(tools);
    expect(setOpen).toHaveBeenLastCalledWith(true);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(setOpen).toHaveBeenLastCalledWith(false);
    fireEvent.click(tools);
    await act(() => router.navigate("/recipes"));
    await flush();
    expect(setOpen).toHaveBeenLastCalledWith(false);
    expect(debugPanelStore.getSnapshot().open).toBe(false);
  });

  it("expands one export group at a time and closes the menu on a choice or Escape", async () => {
    const chosen: string[] = [];
    const act1 = (id: string) => ({ id, label: id, onSelect: () => chosen.push(id) });
    proofreaderTitleBarStore.set({
      exportMenuLabel: "Export",
      exportActions: [
        act1("copy"),
        { id: "subs", label: "Subtitles", children: [act1("srt"), act1("vtt")] },
        { id: "more", label: "More", children: [act1("docx")] },
        { ...act1("later"), disabled: true },
      ],
    });
    mountBar("/transcripts/abc");
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    const item = (name: string) => screen.getByRole("menuitem", { name });
    fireEvent.click(item("Subtitles"));
    expect(screen.getByRole("menuitem", { name: "srt" })).toBeTruthy();
    fireEvent.click(item("More"));
    expect(screen.queryByRole("menuitem", { name: "srt" })).toBeNull();
    fireEvent.click(item("later"));
    expect(chosen).toEqual([]);
    fireEvent.click(item("docx"));
    expect(chosen).toEqual(["docx"]);
    expect(screen.queryByRole("menu")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("has no export menu without published actions", async () => {
    mountBar("/transcripts/abc");
    await flush();
    expect(screen.queryByRole("button", { name: "Export" })).toBeNull();
  });
});

describe("the frame contract", () => {
  it("publishes its height and removes it on unmount", async () => {
    const { view } = mountBar("/transcripts");
    await flush();
    expect(document.documentElement.style.getPropertyValue("--app-navbar-height")).toMatch(/^\d+(\.\d+)?px$/);
    view.unmount();
    expect(document.documentElement.style.getPropertyValue("--app-navbar-height")).toBe("");
  });
});

describe("AnimatedValueChip", () => {
  it("shows the first value upper-cased at once, the whole value as written on hover, and a dash for an empty value", () => {
    const { rerender, container } = render(<AnimatedValueChip value=" R v Lee – Hearing One.mp3 " />);
    const text = () => container.querySelector("[data-chip-text]") as HTMLElement;
    expect(text().textContent).toBe("R V LEE – HEARING ONE.MP3");
    expect(container.querySelector("[data-chip]")?.getAttribute("title")).toBe("R v Lee – Hearing One.mp3");
    expect(text().style.opacity === "" || text().style.opacity === "1").toBe(true);
    rerender(<AnimatedValueChip value="" />);
    expect(container.querySelector("[data-chip]")?.getAttribute("title")).toBe("—");
  });
});
