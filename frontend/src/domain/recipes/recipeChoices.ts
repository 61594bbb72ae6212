// The built-in recipes a user can choose, in the order every chooser lists them. Saved recipes
// join them as "saved:<id>" (savedRecipeChoice.ts).

export interface RecipeChoice {
  id: string;
  label: string;
  description: string;
}

export const DEFAULT_RECIPE_ID = "standard-transcription";

export const RECIPE_CHOICES: readonly RecipeChoice[] = [
  {
    id: "standard-transcription",
    label: "Standard transcription",
    description: "TRM 4-channel split, activity scanning, and multi-channel controls",
  },
  {
    id: "default-transcription",
    label: "Default transcription",
    description: "Convert audio to MP3 and transcribe with WhisperX",
  },
  {
    id: "full-context-transcription",
    label: "Full context transcription",
    description: "Extended context pipeline for long-form audio",
  },
];
