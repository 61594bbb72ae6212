import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { NativeProvider } from "@/api/NativeContext";
import type { UserSettings } from "@/api/records";
import type { TimedWord } from "@/domain/textCleanup";
import { createFakeNative } from "@/test/fakeNative";
import { TextCleanupPanel, type TimeSelection } from "./TextCleanupPanel";

const WORDS: TimedWord[] = ["Yes", ",", "Your", "honor", "said", "he"].map((word, i) => ({ word, start: i, end: i + 0.8, speaker: "S1" }));

function setup(options: { selection?: TimeSelection | null; stored?: unknown[]; failLoad?: boolean } = {}) {
  let settings = { replicateToken: "r8_x", regexRecipesJson: options.stored ? JSON.stringify(options.stored) : null } as UserSettings;
  const fake = createFakeNative({
    get_user_settings: async () => {
      if (options.failLoad) throw "no settings";
      return structuredClone(settings);
    },
    update_user_settings: async (args) => {
      settings = structuredClone(args!.settings as UserSettings);
    },
  });
  const applied: TimedWord[][] = [];
  let setSelection: (s: TimeSelection | null) => void = () => {};
  let setWords: (w: TimedWord[]) => void = () => {};
  function Host() {
    const [words, setW] = useState(WORDS);
    const [selection, setS] = useState(options.selection ?? null);
    setSelection = setS;
    setWords = setW;
    return (
      <TextCleanupPanel
        words={words}
        selection={selection}
        onApplyWords={(next) => {
          applied.push(next);
          setW(next);
        }}
      />
    );
  }
  render(
    <NativeProvider native={fake.native}>
      <Host />
    </NativeProvider>,
  );
  return {
    applied,
    settings: () => settings,
    select: (s: TimeSelection | null) => act(() => setSelection(s)),
    edit: (w: TimedWord[]) => act(() => setWords(w)),
  };
}

const button = (name: string | RegExp) => screen.getByRole("button", { name }) as HTMLButtonElement;
const hint = () => screen.getByTestId("cleanup-scope-hint").textContent;
const ready = () => screen.findByLabelText("Recipe");
const steps = () => within(screen.getByTestId("cleanup-steps")).getAllByRole("listitem").map((li) => li.textContent);

describe("the text cleanup panel", () => {
  it("offers the time selection only with a selection, and falls back to the whole transcript when it goes", async () => {
    const ui = setup();
    await ready();
    expect(button("Time selection").disabled).toBe(true);
    expect(hint()).toBe("Applies to every word in the transcript.");
    await ui.select({ start: 0.5, end: 2.5 });
    fireEvent.click(button("Time selection"));
    expect(hint()).toBe("Words from 0.50s to 2.50s.");
    await waitFor(() => expect(screen.getByText("Yes , Your", { selector: "pre" })).toBeTruthy());
    await ui.select(null);
    expect(hint()).toBe("Drag the waveform or shift-click a word range first.");
    await waitFor(() => expect(screen.getByText("Yes , Your honor said he", { selector: "pre" })).toBeTruthy());
  });

  it("counts matches per step and shows an invalid step's error", async () => {
    setup({
      stored: [
        {
          id: "r1",
          name: "Mine",
          createdAt: "",
          updatedAt: "",
          steps: [
            { id: "a", pattern: "o", replacement: "0" },
            { id: "b", pattern: "Yes", replacement: "Yeah" },
            { id: "c", pattern: "(", replacement: "" },
          ],
        },
      ],
    });
    fireEvent.change(await ready(), { target: { value: "r1" } });
    await waitFor(() => expect(steps()[0]).toBe("1. o3 matches/o/ → 0"));
    expect(steps()[1]).toBe("2. Yes1 match/Yes/ → Yeah");
    expect(steps()[2]).toMatch(/Invalid regular expression|Unterminated/i);
  });

  it("applies, and Undo restores the very list from before, once", async () => {
    const ui = setup();
    await ready();
    await waitFor(() => expect(screen.getByTestId("cleanup-preview")).toBeTruthy());
    fireEvent.click(button("Apply recipe"));
    await waitFor(() => expect(ui.applied).toHaveLength(1));
    expect(ui.applied[0]!.map((w) => w.word)).toEqual(["Yes,", "Your", "honor", "said", "he"]);
    await ui.edit([{ word: "edited", start: 0, end: 1 }]);
    fireEvent.click(button("Undo last apply"));
    expect(ui.applied[1]).toBe(WORDS);
    expect(button("Undo last apply").disabled).toBe(true);
  });

  it("leaves the words alone when the recipe changes nothing in scope", async () => {
    const ui = setup();
    await ready();
    fireEvent.change(screen.getByLabelText("Recipe"), { target: { value: "builtin/smart-quotes" } });
    await screen.findByText("No changes for the current scope.");
    fireEvent.click(button("Apply recipe"));
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(ui.applied).toEqual([]);
    expect(button("Undo last apply").disabled).toBe(true);
  });

  it("cannot apply a recipe whose steps are all disabled or invalid", async () => {
    setup({
      stored: [{ id: "r1", name: "Off", createdAt: "", updatedAt: "", steps: [{ id: "a", pattern: "o", replacement: "", enabled: false }, { id: "b", pattern: "", replacement: "" }] }],
    });
    fireEvent.change(await ready(), { target: { value: "r1" } });
    expect(steps()[0]).toMatch(/^1\. o/);
    expect(button("Apply recipe").disabled).toBe(true);
  });

  it("customising a built-in saves a copy in its place; deleting the copy brings the built-in back", async () => {
    const ui = setup();
    await ready();
    fireEvent.click(button("Customise"));
    expect((screen.getByLabelText("Name") as HTMLInputElement).value).toBe("Tidy whitespace (custom)");
    expect((screen.getByLabelText("Recipe") as HTMLSelectElement).disabled).toBe(true);
    expect(button("Apply recipe").disabled).toBe(true);
    fireEvent.click(button("Save recipe"));
    await waitFor(() => expect(screen.queryByTestId("regex-recipe-editor")).toBeNull());
    const stored = JSON.parse(ui.settings().regexRecipesJson!);
    expect(stored).toMatchObject([{ id: "builtin/double-spaces", name: "Tidy whitespace (custom)" }]);
    expect(stored[0].builtIn).toBe(false);
    expect(ui.settings().replicateToken).toBe("r8_x");
    expect(screen.getByRole("option", { name: "Tidy whitespace (custom)" })).toBeTruthy();
    fireEvent.click(button("Edit"));
    fireEvent.click(button("Delete recipe"));
    await waitFor(() => expect(screen.getByRole("option", { name: "Tidy whitespace · built-in" })).toBeTruthy());
    expect(ui.settings().regexRecipesJson).toBeNull();
  });

  it("disables Add step at 20 steps and shows a new step's error", async () => {
    setup();
    await ready();
    fireEvent.click(button("New"));
    expect(screen.getByText("Pattern is empty")).toBeTruthy();
    for (let i = 1; i < 20; i++) fireEvent.click(button("Add step"));
    expect(screen.getAllByText(/^Step \d+$/)).toHaveLength(20);
    expect(button("Add step").disabled).toBe(true);
    fireEvent.click(button("Cancel"));
    expect(screen.queryByTestId("regex-recipe-editor")).toBeNull();
  });

  it("keeps the built-ins when the stored recipes cannot be read", async () => {
    setup({ failLoad: true });
    await ready();
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual([
      "Tidy whitespace · built-in",
      "Smart to straight quotes · built-in",
      "Court honorifics · built-in",
    ]);
  });
});

describe("a recipe load that ends after the panel closed", () => {
  it("changes nothing", async () => {
    let release: (v: unknown) => void = () => {};
    const fake = createFakeNative({ get_user_settings: () => new Promise((r) => (release = r)) });
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const view = render(
      <NativeProvider native={fake.native}>
        <TextCleanupPanel words={WORDS} selection={null} onApplyWords={() => {}} />
      </NativeProvider>,
    );
    view.unmount();
    await act(async () => release({ regexRecipesJson: null }));
    expect(error).not.toHaveBeenCalled();
    error.mockRestore();
  });
});
