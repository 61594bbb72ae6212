import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { NativeProvider } from "@/api/NativeContext";
import type { BuilderRow } from "@/domain/recipes/builderCatalog";
import { createFakeNative } from "@/test/fakeNative";
import { RecipeBuilder, type RecipeBuilderProps } from "./RecipeBuilder";

const row = (paletteKey: string, dependsOnIndices: number[] = []): BuilderRow => ({ paletteKey, dependsOnIndices });

function setup(props: Partial<RecipeBuilderProps> = {}, saveReply?: (input: Record<string, unknown>) => unknown) {
  let n = 0;
  const fake = createFakeNative({
    save_saved_recipe: (args) => {
      const input = args!.input as Record<string, unknown>;
      if (saveReply) return saveReply(input);
      return { id: (input.id as string) ?? `r${++n}`, name: input.name, description: null, rowsJson: input.rowsJson, createdAt: "", updatedAt: "" };
    },
  });
  const onSaved = vi.fn();
  const all: RecipeBuilderProps = { isOpen: true, onClose: vi.fn(), onSaved, ...props };
  const view = render(
    <NativeProvider native={fake.native}>
      <RecipeBuilder {...all} />
    </NativeProvider>,
  );
  const rerender = (next: Partial<RecipeBuilderProps>) =>
    view.rerender(
      <NativeProvider native={fake.native}>
        <RecipeBuilder {...all} {...next} />
      </NativeProvider>,
    );
  return { fake, onSaved, rerender, user: userEvent.setup() };
}

const stepCards = () => screen.getAllByRole("listitem").filter((li) => li.hasAttribute("data-step-card"));
const stepTexts = () => stepCards().map((li) => li.querySelector("p")!.textContent);
const waves = () => [...document.querySelectorAll("[data-wave]")].map((w) => [...w.querySelectorAll("li")].map((li) => li.textContent));
const savesOf = (fake: ReturnType<typeof createFakeNative>) => fake.callsOf("save_saved_recipe").map((c) => c.args!.input as Record<string, unknown>);
const card = (n: number) => within(stepCards()[n - 1]!);

describe("RecipeBuilder", () => {
  it("starts a new graph from the default rows: valid, one row per wave", () => {
    setup();
    expect(screen.getByRole("dialog", { name: "Edit recipe" })).toBeTruthy();
    expect(stepTexts()).toEqual(["Step 1 Audio → MP3", "Step 2 WhisperX", "Step 3 Speaker summary", "Step 4 Save"]);
    expect(screen.getByText("DAG valid")).toBeTruthy();
    expect(waves()).toEqual([["1. Audio → MP3"], ["2. WhisperX"], ["3. Speaker summary"], ["4. Save"]]);
    expect(screen.getByText("Step 2").title).toBe("adhoc_whisperx-transcription_1");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it.each<[string, BuilderRow[], string, number[][]]>([
    [
      "unticking the first row, the only parent, ticks the row before",
      [row("audio-to-mp3"), row("whisperx-transcription", [0]), row("save-transcript", [0])],
      "#1 Audio → MP3",
      [[], [0], [1]],
    ],
    ["the previous row as the only parent stays ticked", [row("audio-to-mp3"), row("whisperx-transcription", [0]), row("save-transcript", [1])], "#2 WhisperX", [[], [0], [1]]],
    [
      "ticking a second parent adds it",
      [row("array-to-first"), row("whisperx-transcription", [0]), row("whisperx-transcription", [0]), row("merge-word-json-arrays", [2])],
      "#2 WhisperX",
      [[], [0], [0], [1, 2]],
    ],
  ])("dependencies: %s", async (_name, initialRows, box, expected) => {
    const { user, fake } = setup({ initialRows, initialName: "n" });
    const last = initialRows.length;
    await user.click(card(last).getByRole("button", { name: "Edit dependencies" }));
    await user.click(card(last).getByRole("checkbox", { name: box }));
    await user.click(screen.getByRole("button", { name: "Save" }));
    const rows = JSON.parse(savesOf(fake)[0]!.rowsJson as string) as BuilderRow[];
    expect(rows.map((r) => r.dependsOnIndices)).toEqual(expected);
  });

  it("moves and removes rows, keeping the graph valid", async () => {
    const { user } = setup();
    await user.click(card(3).getByRole("button", { name: "Remove" }));
    expect(stepTexts()).toEqual(["Step 1 Audio → MP3", "Step 2 WhisperX", "Step 3 Save"]);
    expect(card(3).getByText("Depends on #2")).toBeTruthy();
    expect(card(1).getByRole("button", { name: "Up" })).toHaveProperty("disabled", true);
    expect(card(3).getByRole("button", { name: "Down" })).toHaveProperty("disabled", true);
    await user.click(card(2).getByRole("button", { name: "Up" }));
    expect(stepTexts()).toEqual(["Step 1 WhisperX", "Step 2 Audio → MP3", "Step 3 Save"]);
    expect(screen.getByText("Invalid graph")).toBeTruthy();
  });

  it("shows why a graph is invalid; a dismissed banner comes back on the next change", async () => {
    const { user } = setup({ initialRows: [row("trm-4ch-split"), row("whisperx-transcription", [0])], initialName: "x" });
    const reason = 'Type mismatch: "WhisperX Transcription" expects AudioLocation but "TRM 4-Channel Split" outputs ChannelSplitOutput';
    const banner = screen.getByRole("alert");
    expect(within(banner).getByText("Graph is not valid")).toBeTruthy();
    expect(within(banner).getByText(reason)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Save" })).toHaveProperty("disabled", true);
    expect(screen.getByRole("button", { name: "Save as…" })).toHaveProperty("disabled", true);

    await user.click(screen.getByRole("button", { name: "Dismiss validation message" }));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText("Invalid graph").parentElement!.textContent).toContain(reason);

    await user.click(document.querySelector('[data-palette-key="save-transcript"]')!);
    expect(within(screen.getByRole("alert")).getByText(reason)).toBeTruthy();
  });

  it("a template replaces the rows and closes the dependency editors", async () => {
    const { user } = setup();
    await user.click(card(2).getByRole("button", { name: "Edit dependencies" }));
    await user.click(screen.getByRole("button", { name: /^TRM \+ volume \+ channel speakers/ }));
    expect(stepTexts()).toHaveLength(7);
    expect(screen.queryByText("Select one or more prior steps this step waits on.")).toBeNull();
    expect(waves()[2]).toEqual(["3. Channel volume", "4. Mix → AudioLocation"]);
  });

  it.each<[string, string[]]>([
    ["wordjsonarray", ["WhisperX Transcription", "Merge Transcripts", "Speaker Summary", "Channel-Based Speaker Assignment", "Spelling & Location Check", "Save Transcript"]],
    ["  MERGE ", ["Merge Transcripts"]],
    ["channel-split-to-channel-3", ["Use channel 4 (adapter)"]],
  ])("searching %j lists the matching steps", async (text, names) => {
    const { user } = setup();
    await user.type(screen.getByRole("searchbox", { name: "Search steps" }), text);
    expect([...document.querySelectorAll("[data-palette-key]")].map((b) => b.querySelector("span span")!.textContent)).toEqual(names);
  });

  it("says so when no step matches; technical details show types", async () => {
    const { user } = setup();
    await user.type(screen.getByRole("searchbox", { name: "Search steps" }), "zzz");
    expect(screen.getByText("No steps match your search.")).toBeTruthy();
    await user.clear(screen.getByRole("searchbox", { name: "Search steps" }));
    await user.click(screen.getByRole("checkbox", { name: "Technical details (types)" }));
    expect(screen.getByText("ChannelSplitOutput → AudioLocation", { selector: "[data-palette-key='channel-split-to-audio'] span" })).toBeTruthy();
  });

  it("saves a new graph once, then updates it; “Save as…” always makes a new one", async () => {
    const promptName = vi.fn<(m: string, v: string) => string | null>().mockReturnValueOnce("  Copy A ").mockReturnValueOnce(null).mockReturnValueOnce("   ");
    const { user, fake, onSaved } = setup({ initialName: "", promptName });
    const save = screen.getByRole("button", { name: "Save" });
    expect(save).toHaveProperty("disabled", true);
    await user.type(screen.getByLabelText("Recipe name"), "   ");
    expect(save).toHaveProperty("disabled", true);
    await user.clear(screen.getByLabelText("Recipe name"));
    await user.type(screen.getByLabelText("Recipe name"), " Mine ");

    await user.click(save);
    await user.click(screen.getByRole("button", { name: "Save" }));
    await user.click(screen.getByRole("button", { name: "Save as…" }));
    await user.click(screen.getByRole("button", { name: "Save as…" })); // cancelled
    await user.click(screen.getByRole("button", { name: "Save as…" })); // blank

    const saves = savesOf(fake);
    expect(saves.map((s) => [s.id, s.name])).toEqual([
      [undefined, "Mine"],
      ["r1", "Mine"],
      [undefined, "Copy A"],
    ]);
    expect(saves.every((s) => !("description" in s))).toBe(true);
    expect(JSON.parse(saves[0]!.rowsJson as string)[1]).toEqual({ paletteKey: "whisperx-transcription", dependsOnIndices: [0] });
    expect(promptName).toHaveBeenNthCalledWith(1, "Recipe name:", "Mine");
    expect(onSaved.mock.calls.map((c) => c[0])).toEqual([
      { id: "r1", name: "Mine" },
      { id: "r1", name: "Mine" },
      { id: "r2", name: "Copy A" },
    ]);
    // The copy is now the graph being edited.
    expect(screen.getByLabelText("Recipe name")).toHaveProperty("value", "Copy A");
  });

  it("offers “Untitled recipe” for a copy of an unnamed graph", async () => {
    const promptName = vi.fn(() => null);
    const { user } = setup({ promptName });
    await user.click(screen.getByRole("button", { name: "Save as…" }));
    expect(promptName).toHaveBeenCalledWith("Recipe name:", "Untitled recipe");
  });

  it("shows a failed save and keeps the graph, name and id for a retry", async () => {
    let fail = true;
    const { user, fake } = setup({ initialName: "Keep", savedRecipeId: "s1" }, (input) => {
      if (fail) throw "Failed to save recipe: disk I/O error";
      return { id: input.id, name: input.name };
    });
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(screen.getByRole("alert").textContent).toBe("Failed to save recipe: disk I/O error");
    expect(screen.getByLabelText("Recipe name")).toHaveProperty("value", "Keep");
    fail = false;
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(savesOf(fake).map((s) => s.id)).toEqual(["s1", "s1"]);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("starts over when handed a new graph, keeping search and details; a re-render with the same props keeps edits", async () => {
    const initialRows = [row("audio-to-mp3"), row("whisperx-transcription", [0])];
    const { user, rerender } = setup({ initialRows, initialName: "A", savedRecipeId: "a" });
    await user.type(screen.getByRole("searchbox", { name: "Search steps" }), "save");
    await user.click(screen.getByRole("checkbox", { name: "Technical details (types)" }));
    await user.click(document.querySelector('[data-palette-key="save-transcript"]')!);
    await user.type(screen.getByLabelText("Recipe name"), "!");

    rerender({ initialRows, initialName: "A", savedRecipeId: "a" });
    expect(stepTexts()).toHaveLength(3);
    expect(screen.getByLabelText("Recipe name")).toHaveProperty("value", "A!");

    rerender({ initialRows: [row("array-to-first")], initialName: "B", savedRecipeId: "b" });
    expect(stepTexts()).toEqual(["Step 1 First file"]);
    expect(screen.getByLabelText("Recipe name")).toHaveProperty("value", "B");
    expect(screen.getByRole("searchbox", { name: "Search steps" })).toHaveProperty("value", "save");
    expect(screen.getByRole("checkbox", { name: "Technical details (types)" })).toHaveProperty("checked", true);
  });

  it("closes only through its own controls", async () => {
    const onClose = vi.fn();
    const { user } = setup({ onClose });
    await user.keyboard("{Escape}");
    expect(onClose).not.toHaveBeenCalled();
    for (const close of screen.getAllByRole("button", { name: "Close" })) await user.click(close);
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it("renders nothing while closed", () => {
    setup({ isOpen: false });
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
