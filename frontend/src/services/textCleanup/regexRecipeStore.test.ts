import { describe, expect, it, vi } from "vitest";
import type { UserSettings } from "@/api/records";
import type { RegexRecipe } from "@/domain/textCleanup";
import { deleteUserRegexRecipe, loadRegexRecipes, upsertUserRegexRecipe } from "./regexRecipeStore";

function settingsApi(regexRecipesJson: string | null) {
  let stored = { replicateToken: "r8_secret", regexRecipesJson } as UserSettings;
  return {
    getUserSettings: vi.fn(async () => structuredClone(stored)),
    updateUserSettings: vi.fn(async (s: UserSettings) => {
      stored = structuredClone(s);
    }),
    stored: () => stored,
  };
}

const mine: RegexRecipe = { id: "builtin/smart-quotes", name: "Mine", createdAt: "", updatedAt: "", steps: [] };

describe("stored cleanup recipes", () => {
  it("a user copy of a built-in hides it; deleting the copy brings the built-in back; the rest of the settings stay", async () => {
    const api = settingsApi(null);
    await upsertUserRegexRecipe(api, mine);
    expect((await loadRegexRecipes(api)).recipes.map((r) => r.name)).toEqual(["Mine", "Tidy whitespace", "Court honorifics"]);
    await deleteUserRegexRecipe(api, "builtin/smart-quotes");
    expect((await loadRegexRecipes(api)).recipes.map((r) => r.id)).toEqual([
      "builtin/double-spaces",
      "builtin/smart-quotes",
      "builtin/court-honorifics",
    ]);
    expect(api.stored()).toEqual({ replicateToken: "r8_secret", regexRecipesJson: null });
  });

  it("deleting a built-in id no user recipe has changes nothing", async () => {
    const api = settingsApi(null);
    expect(await deleteUserRegexRecipe(api, "builtin/smart-quotes")).toEqual([]);
    expect(api.updateUserSettings).not.toHaveBeenCalled();
  });

  it("writes nothing when the settings cannot be read", async () => {
    const api = settingsApi(null);
    api.getUserSettings.mockRejectedValueOnce("Failed to read the keyring");
    await expect(upsertUserRegexRecipe(api, mine)).rejects.toBe("Failed to read the keyring");
    expect(api.updateUserSettings).not.toHaveBeenCalled();
  });
});
