import { describe, expect, it } from "vitest";
import { DEFAULT_BUILDER_ROWS } from "@/domain/recipes/builderCatalog";
import { resolveImportRequest } from "./importServices";

describe("the recipe an import starts", () => {
  const apiWith = (rowsJson: string | null) => ({
    getSavedRecipe: async (id: string) => (rowsJson === null ? null : ({ id, name: "Mine", rowsJson } as never)),
  });

  it("compiles a saved recipe's stored rows into a runnable recipe over the chosen files", async () => {
    const request = await resolveImportRequest(apiWith(JSON.stringify(DEFAULT_BUILDER_ROWS)), "saved:1f0c", ["/in/a.wav"], "t1");
    expect(request.recipeId).toMatch(/^adhoc-/);
    expect(request.customRecipe?.steps.length).toBe(DEFAULT_BUILDER_ROWS.length);
    expect(request.input.map((i) => i.filePath)).toEqual(["/in/a.wav"]);
    expect(request.executionId).toBe("t1");
  });

  it("passes a built-in recipe by its id", async () => {
    expect(await resolveImportRequest(apiWith(null), "standard-transcription", ["/in/a.mp3"], "t1")).toMatchObject({
      recipeId: "standard-transcription",
    });
  });

  it.each([
    ["an unknown step", '[{"paletteKey":"no-such-step","dependsOnIndices":[]}]', "Unknown palette step: no-such-step"],
    ["a missing recipe", null, "Saved recipe not found: 1f0c"],
  ])("fails its start with the reason for %s", async (_, rowsJson, message) => {
    await expect(resolveImportRequest(apiWith(rowsJson), "saved:1f0c", ["/in/a.wav"], "t1")).rejects.toThrow(message);
  });
});
