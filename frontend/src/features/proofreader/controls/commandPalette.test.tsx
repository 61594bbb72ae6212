import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { AudioSyncProvider, createAudioSyncStore } from "@/features/playback/audioSync";
import { CommandPalette, type CommandPaletteProps } from "./CommandPalette";
import { programActions } from "@/shared/actions";
import { formatOriginTime, NO_SELECTION_MESSAGE } from "./paletteActions";

type Over = Partial<Omit<CommandPaletteProps, "open" | "onClose">>;

function setup(over: Over = {}, at = 10) {
  const store = createAudioSyncStore();
  store.actions.setTimeExternal(at, "test");
  const calls = { add: vi.fn(), insights: vi.fn(), closed: 0 };
  let reopen: () => void = () => {};
  function Host() {
    const [open, setOpen] = useState(true);
    reopen = () => setOpen(true);
    return (
      <CommandPalette
        open={open}
        onClose={() => {
          calls.closed += 1;
          setOpen(false);
        }}
        checkpoints={[]}
        onAddCheckpoint={calls.add}
        onToggleInsights={calls.insights}
        onToggleDebugCompare={() => {}}
        onExpandChannelMixer={() => {}}
        onCopySelectionQA={() => {}}
        onConvertSelectionQA={() => {}}
        onConfirmWordSelection={() => {}}
        onToggleWordTimings={() => {}}
        {...over}
      />
    );
  }
  render(
    <AudioSyncProvider store={store}>
      <Host />
    </AudioSyncProvider>,
  );
  const user = userEvent.setup();
  const input = () => screen.getByPlaceholderText("Type a command… (e.g. checkpoint, Q&A)");
  const labels = () => screen.queryAllByRole("option").map((o) => o.textContent?.replace(/Enter$/, ""));
  return { store, calls, user, input, labels, reopen: () => act(() => reopen()) };
}

describe("CommandPalette", () => {
  it.each([
    ["qa", ["Convert current selection to Q&A", "Copy selection as Q&A"]],
    ["whisper", ["Show active-word timing debug (⌘T)"]],
    ["  CHECK ", ["Next checkpoint", "Previous checkpoint", "Add checkpoint at current time"]],
  ])("filtering %j keeps %j", async (query, expected) => {
    const s = setup();
    await s.user.type(s.input(), query);
    expect(s.labels()).toEqual(expected);
  });

  it("shows that nothing matches, and Enter then does nothing", async () => {
    const s = setup();
    await s.user.type(s.input(), "zzz{Enter}");
    expect(screen.getByText("No commands match.")).toBeTruthy();
    expect(s.calls.closed).toBe(0);
  });

  it("greys out the selection actions without a selection, the checkpoint jumps without checkpoints, and actions without their callback", async () => {
    setup();
    const disabled = screen
      .getAllByRole("option")
      .filter((o) => o.getAttribute("aria-disabled") === "true")
      .map((o) => o.getAttribute("data-action-id"));
    expect(disabled).toEqual(["laser-pointer", "checkpoint-next", "checkpoint-prev", "return-jump-origin", "convert-selection-qa", "copy-selection-qa", "confirm-word-selection"]);
  });

  it("runs an action with Enter and closes; reopening starts from an empty query", async () => {
    const s = setup({}, 3);
    await s.user.type(s.input(), "jump back{Enter}");
    expect(s.store.getSnapshot().currentTime).toBe(0);
    expect(s.calls.closed).toBe(1);
    s.reopen();
    expect((s.input() as HTMLInputElement).value).toBe("");
    expect(screen.getAllByRole("option")[0]!.getAttribute("aria-selected")).toBe("true");
  });

  it("Next checkpoint with checkpoints only behind the playhead does nothing and closes", async () => {
    const s = setup({ checkpoints: [{ time: 2 }, { time: -4 }] }, 10);
    await s.user.type(s.input(), "next checkpoint{Enter}");
    expect(s.store.getSnapshot().currentTime).toBe(10);
    expect(s.calls.closed).toBe(1);
  });

  it("Previous checkpoint goes to the latest one behind the playhead, clamped at 0", async () => {
    const s = setup({ checkpoints: [{ time: 8 }, { time: -1 }, { time: 12 }] }, 5);
    await s.user.type(s.input(), "previous checkpoint{Enter}");
    expect(s.store.getSnapshot().currentTime).toBe(0);
  });

  it("the arrow keys stop at both ends of the list", async () => {
    const s = setup();
    await s.user.type(s.input(), "checkpoint");
    const selected = () => screen.getAllByRole("option").find((o) => o.getAttribute("aria-selected") === "true")?.getAttribute("data-action-id");
    await s.user.keyboard("{ArrowUp}");
    expect(selected()).toBe("checkpoint-add");
    await s.user.keyboard("{ArrowDown}{ArrowDown}");
    expect(selected()).toBe("checkpoint-add");
  });

  it("Cmd/Ctrl+K in the search field closes it", async () => {
    const s = setup();
    await s.user.type(s.input(), "{Control>}k{/Control}");
    expect(s.calls.closed).toBe(1);
  });

  it("an action that throws stays open with its message and the palette keeps working", async () => {
    const s = setup({
      onToggleInsights: () => {
        throw new Error("drawer broke");
      },
    });
    await s.user.type(s.input(), "insights{Enter}");
    expect(screen.getByRole("alert").textContent).toBe("drawer broke");
    expect(s.calls.closed).toBe(0);
    await s.user.clear(s.input());
    await s.user.type(s.input(), "add checkpoint{Enter}");
    expect(s.calls.add).toHaveBeenCalledWith(10);
    expect(s.calls.closed).toBe(1);
  });

  it("a selection action whose selection vanished reports it instead of running", async () => {
    const convert = vi.fn();
    const s = setup({ onConvertSelectionQA: convert });
    act(() => s.store.actions.setSelection({ start: 1, end: 2 }, "test"));
    await s.user.type(s.input(), "convert current");
    act(() => s.store.actions.setSelection({ start: 2, end: 2 }, "test"));
    await s.user.keyboard("{Enter}");
    expect(convert).not.toHaveBeenCalled();
    expect(s.calls.closed).toBe(0);
  });

  it("confirms the selection and clears it", async () => {
    const confirm = vi.fn();
    const s = setup({ onConfirmWordSelection: confirm });
    act(() => s.store.actions.setSelection({ start: 1, end: 2 }, "test"));
    await s.user.type(s.input(), "confirm{Enter}");
    expect(confirm).toHaveBeenCalledWith({ start: 1, end: 2 });
    expect(s.store.getSnapshot().selection).toBeNull();
  });

  it("labels the way back with the origin's time", () => {
    expect([65.3, 5, -2, 600].map(formatOriginTime)).toEqual(["1:05.3", "0:05.0", "0:00.0", "10:00.0"]);
    expect(NO_SELECTION_MESSAGE).toMatch(/^No selection\./);
  });

  it("lists what any part registers for the palette, after the page's own, and runs it with the page's values", async () => {
    const seen: number[] = [];
    programActions.register([
      {
        id: "test-speak-time",
        owner: "test",
        label: "Say the time",
        keywords: ["clock"],
        surfaces: ["palette"],
        run: (c: { playback: { currentTime: number } }) => void seen.push(c.playback.currentTime),
      },
    ]);
    const s = setup({}, 7);
    expect(s.labels().at(-1)).toBe("Say the time");
    await s.user.type(s.input(), "clock{Enter}");
    expect(seen).toEqual([7]);
    expect(s.calls.closed).toBe(1);
  });
});
