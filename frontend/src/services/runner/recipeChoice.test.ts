import { describe, expect, it, vi } from "vitest";
import type { RecipeDefinition } from "@qeb/pipeline";
import { resolveRecipeRequest } from "./recipeChoice";

describe("resolveRecipeRequest", () => {
  const compiled = { id: "adhoc_recipe_1", steps: [{}] } as unknown as RecipeDefinition;
  const deps = (saved: unknown) => ({
    api: { getSavedRecipe: vi.fn(async () => saved as never) },
    compileAdhocRecipe: vi.fn(() => compiled),
  });

  it.each([
    ["  ", "standard-transcription"],
    [null, "standard-transcription"],
    [" full-context-transcription ", "full-context-transcription"],
  ])("%j asks for %s", async (id, recipeId) => {
    expect(await resolveRecipeRequest(id, [], "t1", deps(null))).toEqual({ input: [], executionId: "t1", recipeId });
  });

  it("compiles a saved recipe's rows", async () => {
    const d = deps({ id: "7", rowsJson: '[{"key":"trm-4ch-split"}]' });
    expect(await resolveRecipeRequest("saved:7", [], "t1", d)).toEqual({ input: [], executionId: "t1", customRecipe: compiled, recipeId: "adhoc_recipe_1" });
    expect(d.compileAdhocRecipe).toHaveBeenCalledWith([{ key: "trm-4ch-split" }]);
  });

  it.each([
    [null, "Saved recipe not found: 42"],
    [{ id: "42", rowsJson: "{" }, "JSON"],
  ])("refuses a saved recipe it cannot use (%j)", async (saved, message) => {
    await expect(resolveRecipeRequest("saved:42", [], "t1", deps(saved))).rejects.toThrow(message);
  });
});
