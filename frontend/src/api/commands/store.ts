import type {
  AudioChunkInsert,
  AudioChunkRow,
  SavedRecipe,
  SavedRecipeSummary,
  SaveSavedRecipeInput,
  UserSettings,
} from "../records";
import type { Call } from "./call";

/** Settings, audio chunks and saved recipes (subsystem 2). */
export const storeCommands = (call: Call) => ({
  saveSetting: (key: string, value: string) => call<void>("save_setting", { key, value }),
  getSetting: (key: string) => call<string | null>("get_setting", { key }),
  getUserSettings: () => call<UserSettings>("get_user_settings"),
  updateUserSettings: (settings: UserSettings) => call<void>("update_user_settings", { settings }),
  getAudioChunks: (transcriptId: string) => call<AudioChunkRow[]>("get_audio_chunks", { transcriptId }),
  saveAudioChunks: (transcriptId: string, chunks: AudioChunkInsert[]) =>
    call<void>("save_audio_chunks", { transcriptId, chunks }),
  listSavedRecipes: () => call<SavedRecipeSummary[]>("list_saved_recipes"),
  getSavedRecipe: (id: string) => call<SavedRecipe | null>("get_saved_recipe", { id }),
  saveSavedRecipe: (input: SaveSavedRecipeInput) => call<SavedRecipe>("save_saved_recipe", { input }),
  deleteSavedRecipe: (id: string) => call<void>("delete_saved_recipe", { id }),
  clearLocalDatabase: () => call<void>("clear_local_database"),
});
