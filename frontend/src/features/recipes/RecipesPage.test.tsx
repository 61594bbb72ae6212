import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { NativeProvider } from "@/api/NativeContext";
import type { SavedRecipe, UserSettings } from "@/api/records";
import { createFakeNative } from "@/test/fakeNative";
import { RecipesPage } from "./RecipesPage";

const SETTINGS: UserSettings = {
  email: null,
  replicateToken: "r8_secret",
  hfToken: "hf_secret",
  defaultPromptId: null,
  debugConsole: false,
  exportTemplate: null,
  exportTemplateWord: null,
  exportBlankLineBetweenParagraphs: true,
  splitTrmChannels: true,
  enableChunking: false,
  prioritizeFirst20m: false,
  segmentSeconds: 900,
  defaultRecipeId: null,
  enableSummariesGlossary: false,
  guessSpeakerNames: false,
  regexRecipesJson: null,
};

const NATIVE_RECIPES = [
  { id: "standard-transcription", name: "S", description: "Full pipeline with 4-channel split, activity scanning, and multi-channel controls", inputType: "AudioLocationArray", outputType: "WordJsonArray" },
  { id: "default-transcription", name: "D", description: "Convert audio files to MP3 and transcribe using WhisperX", inputType: "AudioLocationArray", outputType: "WordJsonArray" },
];

/** An in-memory store behind the saved-recipe, recipe and settings commands. */
function backend(o: { recipes?: object[]; saved?: Partial<SavedRecipe>[]; settings?: Partial<UserSettings>; fail?: Record<string, string> } = {}) {
  const saved = new Map<string, SavedRecipe>();
  let clock = 0;
  let n = 0;
  const put = (r: Partial<SavedRecipe>) => {
    const at = `2026-12-17T09:00:${String(clock++).padStart(2, "0")}.5+00:00`;
    const row = { description: null, rowsJson: "[]", createdAt: at, ...saved.get(r.id!), ...r, updatedAt: at } as SavedRecipe;
    saved.set(row.id, row);
    return row;
  };
  for (const r of o.saved ?? []) put(r);
  let settings: UserSettings = { ...SETTINGS, ...o.settings };
  const guard = (name: string) => {
    if (o.fail?.[name]) throw o.fail[name];
  };
  const fake = createFakeNative({
    list_recipes: () => (guard("list_recipes"), o.recipes ?? NATIVE_RECIPES),
    list_saved_recipes: () => [...saved.values()].reverse().map(({ id, name, description, updatedAt }) => ({ id, name, description, updatedAt })),
    get_saved_recipe: (a) => saved.get(a!.id as string) ?? null,
    save_saved_recipe: (a) => {
      guard("save_saved_recipe");
      const input = a!.input as Partial<SavedRecipe>;
      return put({ ...input, id: input.id ?? `uuid-${++n}`, description: input.description ?? null });
    },
    delete_saved_recipe: (a) => void saved.delete(a!.id as string),
    get_user_settings: () => ({ ...settings }),
    update_user_settings: (a) => {
      guard("update_user_settings");
      settings = a!.settings as UserSettings;
    },
  });
  return { fake, saved, settings: () => settings };
}

async function showPage(b = backend(), confirmDelete: (m: string) => boolean = () => true) {
  render(
    <NativeProvider native={b.fake.native}>
      <RecipesPage confirmDelete={confirmDelete} />
    </NativeProvider>,
  );
  await screen.findByRole("heading", { name: "Recipes" });
  return { ...b, user: userEvent.setup() };
}

const row = (recipeId: string) => within(document.querySelector(`[data-recipe-id="${recipeId}"]`) as HTMLElement);
const savedRows = () => [...document.querySelectorAll('[aria-label="My recipes"] li')].map((li) => li.querySelector("p")!.textContent);
const defaultRow = () => document.querySelector("[data-recipe-id]:has(.fill-current)")?.getAttribute("data-recipe-id");

describe("RecipesPage", () => {
  it("lists the built-in pipelines with the back end's descriptions; without a setting the standard one is the default", async () => {
    await showPage();
    expect(defaultRow()).toBe("standard-transcription");
    expect(row("standard-transcription").getByText("Standard transcription")).toBeTruthy();
    expect(row("standard-transcription").getByText(NATIVE_RECIPES[0]!.description)).toBeTruthy();
    expect(row("default-transcription").getByText(NATIVE_RECIPES[1]!.description)).toBeTruthy();
    expect(row("full-context-transcription").getByText("Extended context pipeline for long-form audio")).toBeTruthy();
    expect(screen.getByText("No saved recipes yet. Duplicate a template or create a new one.")).toBeTruthy();
    expect(document.querySelectorAll("[data-template]")).toHaveLength(5);
  });

  it("takes the full-context description from the back end once it lists that recipe", async () => {
    await showPage(backend({ recipes: [...NATIVE_RECIPES, { id: "full-context-transcription", description: "From the back end" }] }));
    expect(row("full-context-transcription").getByText("From the back end")).toBeTruthy();
  });

  it("duplicates a template into a new saved recipe each time and opens it in the builder", async () => {
    const { user, fake } = await showPage();
    for (let i = 0; i < 2; i++) {
      await user.click(within(document.querySelector('[data-template="simple"]') as HTMLElement).getByRole("button", { name: "Duplicate to my recipes" }));
      const dialog = await screen.findByRole("dialog", { name: "Edit recipe" });
      expect(within(dialog).getByLabelText("Recipe name")).toHaveProperty("value", "Simple (copy)");
      expect(within(dialog).getAllByText(/^Step \d$/)).toHaveLength(3);
      // Saving from the builder updates the recipe just made.
      await user.click(within(dialog).getByRole("button", { name: "Save" }));
      await user.click(within(dialog).getAllByRole("button", { name: "Close" })[1]!);
    }
    const saves = fake.callsOf("save_saved_recipe").map((c) => (c.args!.input as { id?: string }).id);
    expect(saves).toEqual([undefined, "uuid-1", undefined, "uuid-2"]);
    await waitFor(() => expect(savedRows()).toEqual(["Simple (copy)", "Simple (copy)"]));
    expect(JSON.parse((fake.callsOf("save_saved_recipe")[0]!.args!.input as { rowsJson: string }).rowsJson)).toEqual([
      { paletteKey: "audio-to-mp3", dependsOnIndices: [] },
      { paletteKey: "whisperx-transcription", dependsOnIndices: [0] },
      { paletteKey: "save-transcript", dependsOnIndices: [1] },
    ]);
  });

  it("sets a saved recipe as default by writing the whole settings back, and resets the default when it is deleted", async () => {
    const b = backend({ saved: [{ id: "r1", name: "Mine", rowsJson: '[{"paletteKey":"audio-to-mp3","dependsOnIndices":[]}]' }] });
    const { user, fake, settings } = await showPage(b);
    await user.click(row("saved:r1").getByRole("button", { name: "Set as default" }));
    await waitFor(() => expect(defaultRow()).toBe("saved:r1"));
    expect(settings()).toEqual({ ...SETTINGS, defaultRecipeId: "saved:r1" });
    expect(fake.callsOf("list_saved_recipes")).toHaveLength(1); // no reload for a new default

    await user.click(row("saved:r1").getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(savedRows()).toEqual([]));
    expect(fake.callsOf("delete_saved_recipe").map((c) => c.args)).toEqual([{ id: "r1" }]);
    expect(settings().defaultRecipeId).toBe("standard-transcription");
    expect(defaultRow()).toBe("standard-transcription");
  });

  it("sends nothing when the delete is not confirmed", async () => {
    const confirm = vi.fn(() => false);
    const { user, fake } = await showPage(backend({ saved: [{ id: "r1", name: "Mine" }] }), confirm);
    const before = fake.calls.length;
    await user.click(row("saved:r1").getByRole("button", { name: "Delete" }));
    expect(confirm).toHaveBeenCalledWith("Delete this saved recipe?");
    expect(fake.calls.slice(before).filter((c) => c.command !== "get_saved_recipe")).toEqual([]);
  });

  it("opens a saved recipe in the builder with its stored rows and the listed name", async () => {
    const rowsJson = '[{"paletteKey":"array-to-first","dependsOnIndices":[]},{"paletteKey":"trm-4ch-split","dependsOnIndices":[0]}]';
    const { user } = await showPage(backend({ saved: [{ id: "r1", name: "TRM only", rowsJson }] }));
    expect(row("saved:r1").getByText(/^Updated /)).toBeTruthy();
    await user.click(row("saved:r1").getByRole("button", { name: "Edit" }));
    const dialog = await screen.findByRole("dialog", { name: "Edit recipe" });
    expect(within(dialog).getByLabelText("Recipe name")).toHaveProperty("value", "TRM only");
    expect(within(dialog).getByText("TRM 4ch split")).toBeTruthy();
  });

  it.each<[string, string, RegExp]>([
    ["an unknown step", '[{"paletteKey":"old-step","dependsOnIndices":[]}]', /^Cannot run: Unknown palette step: old-step$/],
    ["a cycle", '[{"paletteKey":"audio-to-mp3","dependsOnIndices":[1]},{"paletteKey":"save-transcript","dependsOnIndices":[0]}]', /^Cannot run: Invalid dependsOn index 1 for step 0$/],
    ["a dangling dependency", '[{"paletteKey":"audio-to-mp3","dependsOnIndices":[]},{"paletteKey":"whisperx-transcription","dependsOnIndices":[4]}]', /^Cannot run: Invalid dependsOn index 4 for step 1$/],
    ["rows that are not a list", '{"rows":[]}', /^Cannot run: Recipe steps are not a list$/],
    ["text that is not JSON", "[{", /^Cannot run: /],
  ])("lists a stored recipe with %s and says why it cannot run", async (_name, rowsJson, message) => {
    await showPage(backend({ saved: [{ id: "bad", name: "Broken", rowsJson }, { id: "ok", name: "Fine", rowsJson: '[{"paletteKey":"audio-to-mp3"}]' }] }));
    await waitFor(() => expect(row("saved:bad").getByText(message)).toBeTruthy());
    expect(row("saved:bad").getByRole("button", { name: "Set as default" })).toHaveProperty("disabled", true);
    expect(row("saved:ok").queryByText(/^Cannot run/)).toBeNull();
    expect(row("saved:ok").getByRole("button", { name: "Set as default" })).toHaveProperty("disabled", false);
  });

  it("reports an edit that cannot be opened, and other failed actions, where the user acted", async () => {
    const b = backend({ saved: [{ id: "bad", name: "Broken", rowsJson: "not json" }], fail: { save_saved_recipe: "Failed to save recipe: database is locked" } });
    const { user } = await showPage(b);
    await user.click(row("saved:bad").getByRole("button", { name: "Edit" }));
    expect((await screen.findByRole("alert")).textContent).toMatch(/^Could not open the recipe: /);
    expect(screen.queryByRole("dialog")).toBeNull();
    await user.click(within(document.querySelector('[data-template="simple"]') as HTMLElement).getByRole("button", { name: "Duplicate to my recipes" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Could not duplicate the template: Failed to save recipe: database is locked");
  });

  it("says when the default names a saved recipe that no longer exists", async () => {
    await showPage(backend({ settings: { defaultRecipeId: "saved:gone" } }));
    expect(screen.getByRole("alert").textContent).toMatch(/default recipe no longer exists/);
    expect(defaultRow()).toBeUndefined();
  });

  it("shows a failed first load with a way to try again", async () => {
    const fail: Record<string, string> = { list_recipes: "Failed to open database: unable to open database file" };
    const b = backend({ fail });
    render(
      <NativeProvider native={b.fake.native}>
        <RecipesPage />
      </NativeProvider>,
    );
    expect((await screen.findByRole("alert")).textContent).toBe("Recipes could not be loaded: Failed to open database: unable to open database file");
    delete fail.list_recipes;
    await userEvent.setup().click(screen.getByRole("button", { name: "Try again" }));
    expect(await screen.findByRole("heading", { name: "Recipes" })).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("opens a new recipe on the default rows, named “Untitled recipe”", async () => {
    const { user } = await showPage();
    await user.click(screen.getByRole("button", { name: "New recipe" }));
    const dialog = await screen.findByRole("dialog", { name: "Edit recipe" });
    expect(within(dialog).getByLabelText("Recipe name")).toHaveProperty("value", "Untitled recipe");
    expect(within(dialog).getAllByText(/^Step \d$/)).toHaveLength(4);
  });
});
