import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { AudioSyncProvider, createAudioSyncStore } from "@/features/playback/audioSync";
import { type InsightsDrawerProps, InsightsDrawer } from "./InsightsDrawer";

function setup(over: Partial<InsightsDrawerProps> = {}) {
  const store = createAudioSyncStore();
  const props: InsightsDrawerProps = {
    open: true,
    onToggle: vi.fn(),
    checkpoints: [],
    onCheckpointsChange: vi.fn(),
    selections: [],
    onSelectionsChange: vi.fn(),
    audioTimeToLocalTime: (t) => `@${t}`,
    ...over,
  };
  render(
    <AudioSyncProvider store={store}>
      <InsightsDrawer {...props} />
    </AudioSyncProvider>,
  );
  return { store, props };
}

describe("InsightsDrawer", () => {
  it.each([
    [0.3, 0],
    [10, 9.5],
  ])("a checkpoint at %s s seeks to %s s", (time, expected) => {
    const s = setup({ checkpoints: [{ id: "a", time }] });
    fireEvent.click(screen.getByText(`@${time}`));
    expect(s.store.getSnapshot().currentTime).toBe(expected);
    expect(s.store.actions.isEventFrom("drawer")).toBe(true);
  });

  it("shows both empty columns and no overtalk section when there is nothing, and no badge", () => {
    setup();
    expect(screen.getByText("No checkpoints yet. Use the controls to mark important moments.")).toBeTruthy();
    expect(screen.getByText("No selections yet. Select regions on the waveform to transcribe or review.")).toBeTruthy();
    expect(screen.queryByText("Potential overtalk")).toBeNull();
    expect(screen.getByRole("button", { name: "Hide Insights" })).toBeTruthy();
  });

  it("lists overtalk with its channels, selections newest first with their durations, and counts all", () => {
    setup({
      overtalkRegions: [{ start: 40, end: 41, channels: [0, 2] }],
      selections: [
        { id: "old", start: 0, end: 59.96, createdAt: 1 },
        { id: "new", start: 100, end: 160, createdAt: 2, status: "completed", transcribedText: "<b>x</b>" },
      ],
      checkpoints: [{ id: "c", time: 5, note: "objection" }],
    });
    expect(screen.getByText("Channels: Ch 1, Ch 3")).toBeTruthy();
    const durations = screen.getAllByText(/^Duration: /).map((el) => el.textContent);
    expect(durations).toEqual(["Duration: 1m 0s", "Duration: 60.0s"]);
    expect(screen.getByText("<b>x</b>")).toBeTruthy();
    expect(screen.getByRole("button", { name: /Hide Insights/ }).textContent).toBe("Hide Insights4");
  });

  it("deleting passes on the sorted list without that entry", () => {
    const s = setup({ checkpoints: [{ id: "b", time: 9 }, { id: "a", time: 2 }, { id: "c", time: 5 }] });
    fireEvent.click(screen.getAllByTitle("Delete checkpoint")[1]!);
    expect(s.props.onCheckpointsChange).toHaveBeenCalledWith([{ id: "a", time: 2 }, { id: "b", time: 9 }]);
  });

  it("without its trigger the button cannot be reached, and the drawer still opens", () => {
    setup({ showTrigger: false });
    expect(screen.queryByRole("button", { name: /Insights/ })).toBeNull();
    expect(document.querySelector('[data-insights-drawer="open"]')).not.toBeNull();
  });
});
