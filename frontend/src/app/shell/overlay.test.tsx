import { fireEvent, render, renderHook, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { OverlayProvider, useOverlay } from "./OverlayProvider";
import { ShortcutsOverlay } from "./ShortcutsOverlay";

function setup() {
  render(
    <OverlayProvider>
      <textarea aria-label="notes" />
      <div contentEditable suppressContentEditableWarning aria-label="editor" />
      <ShortcutsOverlay />
    </OverlayProvider>,
  );
}

const heading = () => screen.queryByRole("heading")?.textContent ?? null;

describe("settings and shortcuts overlay keys", () => {
  it.each([
    ["Ctrl+, on the page", { key: ",", ctrlKey: true }, "body", "Playback Settings", true],
    ["Cmd+, on the page", { key: ",", metaKey: true }, "body", "Playback Settings", true],
    ["Cmd+, in a text field", { key: ",", metaKey: true }, "notes", "Playback Settings", true],
    ["Shift+? on the page", { key: "?", shiftKey: true }, "body", "Keyboard Shortcuts", true],
    ["Shift+/ on the page", { key: "/", shiftKey: true }, "body", "Keyboard Shortcuts", true],
    ["Shift+? in a text field", { key: "?", shiftKey: true }, "notes", null, false],
    ["Shift+? in the editor", { key: "?", shiftKey: true }, "editor", null, false],
    ["? without Shift", { key: "?" }, "body", null, false],
    [", without Cmd or Ctrl", { key: "," }, "body", null, false],
  ])("%s", (_label, init, where, shown, cancelled) => {
    setup();
    const target = where === "body" ? document.body : screen.getByLabelText(where);
    target.focus();
    const notCancelled = fireEvent.keyDown(target, init);
    expect(heading()).toBe(shown);
    expect(!notCancelled).toBe(cancelled);
  });

  it("types a question mark into a text field", async () => {
    setup();
    const user = userEvent.setup();
    await user.type(screen.getByLabelText("notes"), "Why?");
    expect((screen.getByLabelText("notes") as HTMLTextAreaElement).value).toBe("Why?");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("Cmd+, while the shortcuts show switches to playback and stays open", () => {
    setup();
    fireEvent.keyDown(document.body, { key: "?", shiftKey: true });
    expect(heading()).toBe("Keyboard Shortcuts");
    fireEvent.keyDown(document.body, { key: ",", metaKey: true });
    expect(heading()).toBe("Playback Settings");
  });
});

describe("ShortcutsOverlay", () => {
  it("closes from the backdrop and the Close button, not from the panel or Escape", async () => {
    setup();
    const user = userEvent.setup();
    fireEvent.keyDown(document.body, { key: "?", shiftKey: true });
    await user.click(screen.getByRole("dialog"));
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).not.toBeNull();
    await user.click(screen.getByTestId("overlay-backdrop"));
    expect(screen.queryByRole("dialog")).toBeNull();

    fireEvent.keyDown(document.body, { key: "?", shiftKey: true });
    await user.click(screen.getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("lists the registered shortcuts and shows each tab's content", async () => {
    setup();
    const user = userEvent.setup();
    fireEvent.keyDown(document.body, { key: "?", shiftKey: true });
    const items = screen.getAllByRole("listitem").map((li) => li.textContent);
    // The keys people learn first, as the features registered them.
    expect(items).toEqual([
      "Space – Play/Pause",
      "J/K/L – Back 1s / Pause / Play",
      "←/→ – Seek ±2s (Shift=±5s, Alt=±0.5s)",
      "↑/↓ – Previous/Next word",
      "Home/End – Start/End",
      "Cmd+, – Open Playback Settings",
      "Shift+? – Open Shortcuts",
      "Cmd+D – Toggle Debug Console",
      "Cmd+Shift+U – Switch the cloud API between the production service and the local development server (port 3000)",
    ]);
    await user.click(screen.getByRole("tab", { name: "Profile" }));
    expect(heading()).toBe("Profile");
    expect(screen.getByText("(Future) User info, preferences.")).toBeTruthy();
    await user.click(screen.getByRole("tab", { name: "Playback" }));
    expect(screen.getByText("(Future) Default seek steps, autoplay on seek, speed presets.")).toBeTruthy();
  });

  it("takes the focus when a key opens it, keeps Tab inside, and gives the focus back on close", async () => {
    render(
      <OverlayProvider>
        <button type="button">before</button>
        <ShortcutsOverlay />
      </OverlayProvider>,
    );
    const user = userEvent.setup();
    const before = screen.getByRole("button", { name: "before" });
    before.focus();
    await user.keyboard("{Shift>}?{/Shift}");
    const dialog = screen.getByRole("dialog");
    expect(dialog.contains(document.activeElement)).toBe(true);
    for (let i = 0; i < 6; i++) {
      await user.tab();
      expect(dialog.contains(document.activeElement)).toBe(true);
    }
    await user.click(screen.getByRole("button", { name: "Close" }));
    expect(document.activeElement).toBe(before);
  });

  it("useOverlay needs its provider", () => {
    expect(() => renderHook(() => useOverlay())).toThrow("useOverlay must be used within OverlayProvider");
  });
});
