import { act, render } from "@testing-library/react";
import { useSyncExternalStore } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  debugPanelStore,
  isExportActionGroup,
  proofreaderTitleBarStore,
  syncStatusStore,
  syncSummaryDialogStore,
} from "./pageStores";

afterEach(() => {
  proofreaderTitleBarStore.reset();
  debugPanelStore.reset();
  syncStatusStore.update({ syncing: false, label: "", lastSummary: null });
  syncSummaryDialogStore.close();
});

describe("shared page stores", () => {
  it("keeps one snapshot object until a change", () => {
    const stores = [proofreaderTitleBarStore, debugPanelStore, syncStatusStore, syncSummaryDialogStore];
    for (const store of stores) expect(store.getSnapshot()).toBe(store.getSnapshot());
    const before = proofreaderTitleBarStore.getSnapshot();
    proofreaderTitleBarStore.set({ title: "Case 1" });
    expect(proofreaderTitleBarStore.getSnapshot()).not.toBe(before);
    expect(before.title).toBe("Proofreader");
  });

  it("title bar: a patch without actions keeps them; reset restores every default", () => {
    const action = { id: "srt", label: "SRT", onSelect: () => {} };
    proofreaderTitleBarStore.set({ exportActions: [action], status: "Review" });
    proofreaderTitleBarStore.set({ title: "Case 7" });
    expect(proofreaderTitleBarStore.getSnapshot()).toMatchObject({
      title: "Case 7",
      status: "Review",
      exportActions: [action],
    });
    proofreaderTitleBarStore.reset();
    expect(proofreaderTitleBarStore.getSnapshot()).toEqual({
      title: "Proofreader",
      duration: "--:--",
      uploadedAt: "Unknown",
      status: "Active",
      exportMenuLabel: "Export",
      exportActions: [],
    });
  });

  it.each([
    [{ id: "a", label: "A", onSelect: () => {} }, false],
    [{ id: "g", label: "G", children: [] }, false],
    [{ id: "g", label: "G", children: [{ id: "a", label: "A", onSelect: () => {} }] }, true],
  ])("an export entry counts as a group only with children: %#", (entry, group) => {
    expect(isExportActionGroup(entry as never)).toBe(group);
  });

  it("debug panel: replace puts a whole value in place, reset brings back the defaults", () => {
    const setOpen = vi.fn();
    debugPanelStore.replace({ ...debugPanelStore.getSnapshot(), available: true, open: true, setOpen, filename: "a.mp3" });
    expect(debugPanelStore.getSnapshot()).toMatchObject({ available: true, open: true, filename: "a.mp3", tab: "session" });
    debugPanelStore.getSnapshot().setOpen(false);
    expect(setOpen).toHaveBeenCalledWith(false);
    debugPanelStore.reset();
    expect(debugPanelStore.getSnapshot()).toMatchObject({ available: false, open: false, panel: null, filename: null });
  });

  it("sync status merges each patch", () => {
    syncStatusStore.update({ syncing: true, label: "Pushing" });
    syncStatusStore.update({ syncing: false });
    expect(syncStatusStore.getSnapshot()).toEqual({ syncing: false, label: "Pushing", lastSummary: null });
  });

  it("the summary dialog calls its listeners only on a real change", () => {
    const listener = vi.fn();
    const stop = syncSummaryDialogStore.subscribe(listener);
    syncSummaryDialogStore.open();
    syncSummaryDialogStore.open();
    expect(listener).toHaveBeenCalledTimes(1);
    syncSummaryDialogStore.close();
    syncSummaryDialogStore.close();
    expect(listener).toHaveBeenCalledTimes(2);
    stop();
    syncSummaryDialogStore.open();
    expect(listener).toHaveBeenCalledTimes(2);
  });

  it("a view reading a store renders once per change", () => {
    let renders = 0;
    function Title() {
      renders++;
      const { title } = useSyncExternalStore(proofreaderTitleBarStore.subscribe, proofreaderTitleBarStore.getSnapshot);
      return <span>{title}</span>;
    }
    const { container, unmount } = render(<Title />);
    const afterMount = renders;
    act(() => proofreaderTitleBarStore.set({ title: "Case 9" }));
    expect(container.textContent).toBe("Case 9");
    expect(renders).toBe(afterMount + 1);
    act(() => syncSummaryDialogStore.open());
    expect(renders).toBe(afterMount + 1);
    unmount();
  });
});
