import type { AudioLocation, RecipeDefinition } from "@qeb/pipeline";
import { DEFAULT_RECIPE_ID } from "@/domain/audioFiles/fileInfo";
import { SAVED_RECIPE_ID_PREFIX } from "@/domain/savedRecipeChoice";
import type { RecipeRunRequest } from "./recipeRunner";
import type { RunnerApi } from "./types";

export interface RecipeChoiceDeps {
  api: Pick<RunnerApi, "getSavedRecipe">;
  /** Compiles a saved recipe's builder rows into a runnable recipe. */
  compileAdhocRecipe: (rows: unknown[]) => RecipeDefinition;
}

/** Turns a chosen recipe id (a built-in id or "saved:<id>") into a request for the runner. */
export async function resolveRecipeRequest(
  recipeId: string | null | undefined,
  input: AudioLocation[],
  executionId: string | undefined,
  deps: RecipeChoiceDeps,
): Promise<RecipeRunRequest> {
  const request: RecipeRunRequest = { input, ...(executionId ? { executionId } : {}) };
  const id = (recipeId ?? "").trim() || DEFAULT_RECIPE_ID;
  if (!id.startsWith(SAVED_RECIPE_ID_PREFIX)) return { ...request, recipeId: id };
  const savedId = id.slice(SAVED_RECIPE_ID_PREFIX.length);
  const saved = await deps.api.getSavedRecipe(savedId);
  if (!saved) throw new Error(`Saved recipe not found: ${savedId}`);
  const rows: unknown = JSON.parse(saved.rowsJson);
  if (!Array.isArray(rows)) throw new Error(`Saved recipe ${savedId} has no list of steps`);
  const customRecipe = deps.compileAdhocRecipe(rows);
  return { ...request, customRecipe, recipeId: customRecipe.id };
}
