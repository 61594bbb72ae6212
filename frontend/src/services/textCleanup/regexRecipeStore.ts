// The user's text cleanup recipes, kept in the user settings (regexRecipesJson). The settings
// record is read afresh before every write and written back whole with only that field changed;
// a failed read stops the write, so nothing else in the settings (tokens included) is lost.

import type { UserSettings } from "@/api/records";
import {
  mergeWithBuiltins,
  parseUserRegexRecipes,
  serialiseUserRegexRecipes,
  type RegexRecipe,
} from "@/domain/textCleanup";

export interface RecipeSettingsApi {
  getUserSettings: () => Promise<UserSettings>;
  updateUserSettings: (settings: UserSettings) => Promise<void>;
}

export async function loadRegexRecipes(api: RecipeSettingsApi): Promise<{ recipes: RegexRecipe[]; userRecipes: RegexRecipe[] }> {
  const settings = await api.getUserSettings();
  const userRecipes = parseUserRegexRecipes(settings?.regexRecipesJson);
  return { recipes: mergeWithBuiltins(userRecipes), userRecipes };
}

export async function saveUserRegexRecipes(api: RecipeSettingsApi, list: readonly RegexRecipe[]): Promise<void> {
  const settings = await api.getUserSettings();
  await api.updateUserSettings({ ...settings, regexRecipesJson: serialiseUserRegexRecipes(list) });
}

export async function upsertUserRegexRecipe(api: RecipeSettingsApi, recipe: RegexRecipe): Promise<RegexRecipe[]> {
  const { userRecipes } = await loadRegexRecipes(api);
  const index = userRecipes.findIndex((r) => r.id === recipe.id);
  const next = index >= 0 ? userRecipes.map((r, i) => (i === index ? recipe : r)) : [...userRecipes, recipe];
  await saveUserRegexRecipes(api, next);
  return next;
}

export async function deleteUserRegexRecipe(api: RecipeSettingsApi, id: string): Promise<RegexRecipe[]> {
  const { userRecipes } = await loadRegexRecipes(api);
  if (id.startsWith("builtin/") && !userRecipes.some((r) => r.id === id)) return userRecipes;
  const next = userRecipes.filter((r) => r.id !== id);
  await saveUserRegexRecipes(api, next);
  return next;
}
