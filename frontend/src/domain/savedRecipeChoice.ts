// Built-in and saved recipes share one list of choices; a saved recipe's choice id is its id
// behind "saved:" (built-in ids never start with it).

export const SAVED_RECIPE_ID_PREFIX = "saved:";

export function toSavedRecipeChoiceId(id: string): string {
  return SAVED_RECIPE_ID_PREFIX + id;
}

export function fromSavedRecipeChoiceId(choiceId: string | null | undefined): string | null {
  if (!choiceId || !choiceId.startsWith(SAVED_RECIPE_ID_PREFIX)) return null;
  return choiceId.slice(SAVED_RECIPE_ID_PREFIX.length);
}
