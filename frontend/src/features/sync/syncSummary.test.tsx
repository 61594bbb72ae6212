import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { SyncSummary } from "@/shared/store/pageStores";
import { SyncSummaryDialog, numberText } from "./SyncSummaryHost";

const base: SyncSummary = { at: "2026-03-01T10:00:00.000Z", accepted: {}, errors: [], billing: null };

function show(patch: Partial<SyncSummary>) {
  const onClose = vi.fn();
  render(<SyncSummaryDialog summary={{ ...base, ...patch }} onClose={onClose} />);
  return { dialog: screen.getByRole("dialog", { name: "Cloud sync result" }), onClose };
}

describe("SyncSummaryDialog", () => {
  it("lists 40 errors and says how many more there are", () => {
    const errors = Array.from({ length: 45 }, (_, i) => ({ path: `transcripts[${i}]`, message: `bad ${i}` }));
    const { dialog } = show({ errors });
    expect(within(dialog).getAllByRole("listitem")).toHaveLength(40);
    expect(within(dialog).getByText("transcripts[39]")).toBeTruthy();
    expect(within(dialog).queryByText("transcripts[40]")).toBeNull();
    expect(within(dialog).getByText("…and 5 more")).toBeTruthy();
  });

  it("lists only numeric counts above zero as accepted", () => {
    show({ accepted: { transcripts: 0, sourceFiles: 0, usageEvents: "3" } });
    expect(screen.getByText("No rows accepted in this batch.")).toBeTruthy();
    expect(screen.queryByText("usageEvents")).toBeNull();
  });

  it("shows accepted counts in their order", () => {
    const { dialog } = show({ accepted: { transcripts: 2, projects: 0, usageEvents: 7 } });
    const rows = within(dialog).getAllByText(/^(transcripts|usageEvents|projects)$/).map((e) => e.textContent);
    expect(rows).toEqual(["transcripts", "usageEvents"]);
  });

  it.each([
    [undefined, "Push skipped."],
    ["push_endpoint_not_found", "Push skipped: push_endpoint_not_found"],
  ])("a skipped push with reason %s reads %s", (reason, text) => {
    show({ skipped: true, reason });
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("has no billing section without billing, and dashes for absent figures", () => {
    show({});
    expect(screen.queryByText("Billing")).toBeNull();
    cleanup();
    const { dialog } = show({
      billing: {
        plan: "",
        debitedAudCents: 12,
        balanceAudCents: null,
        fxUsdToAud: 1.5,
        walletExhausted: true,
        freeCapReached: true,
        freeMinutesUsed: 12.34,
      },
    });
    const value = (name: string) => within(dialog).getByText(name).nextElementSibling?.textContent;
    expect(value("plan")).toBe("—");
    expect(value("balanceAudCents")).toBe("—");
    expect(value("fxUsdToAud")).toBe("1.5000");
    expect(within(dialog).getByText("walletExhausted=true")).toBeTruthy();
    expect(within(dialog).getByText("freeCapReached=true (used 12.3m)")).toBeTruthy();
  });

  it("closes from Close, Escape and the backdrop", () => {
    const { onClose } = show({});
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    fireEvent.click(screen.getByTestId("sync-summary-backdrop"));
    expect(onClose).toHaveBeenCalledTimes(3);
    expect(screen.getByTestId("sync-summary-backdrop").getAttribute("aria-label")).toBe("Close sync summary");
  });
});

describe("numberText", () => {
  it.each([
    [1.23456, 4, "1.2346"],
    [Number.NaN, 2, null],
    [Infinity, undefined, null],
    ["3", undefined, null],
    [null, 4, null],
  ])("%s with %s decimals → %s", (value, decimals, text) => {
    expect(numberText(value, decimals)).toBe(text);
  });
});
