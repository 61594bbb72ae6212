import { errorText } from "@qeb/pipeline/errors";
import { Copy, Pencil, Plus, Star, Trash2 } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { useDesktopApi } from "@/api/NativeContext";
import type { NativeRecipe, SavedRecipeSummary } from "@/api/records";
import {
  BUILDER_TEMPLATES,
  compileAdhocRecipe,
  DEFAULT_BUILDER_ROWS,
  normalizeBuilderRows,
  parseBuilderRowsJson,
  type BuilderRow,
} from "@/domain/recipes/builderCatalog";
import { DEFAULT_RECIPE_ID, RECIPE_CHOICES } from "@/domain/audioFiles/fileInfo";
import { fromSavedRecipeChoiceId, toSavedRecipeChoiceId } from "@/domain/savedRecipeChoice";
import { RecipeBuilder } from "./RecipeBuilder";

const FULL_CONTEXT_ENTRY: NativeRecipe = {
  id: "full-context-transcription",
  name: "Full Context Transcription",
  description: "Extended context pipeline for long-form audio",
  inputType: "AudioLocationArray",
  outputType: "WordJsonArray",
};

interface BuilderState {
  /** A new key on every opening, so no dialog state carries over. */
  key: number;
  rows: BuilderRow[];
  name: string;
  savedId?: string;
}

export interface RecipesPageProps {
  /** Asks before a delete; the web view's confirm by default. */
  confirmDelete?: (message: string) => boolean;
}

function localDateTime(text: string): string {
  const d = new Date(text);
  return Number.isNaN(d.getTime()) ? text : d.toLocaleString();
}

/** Why a stored graph cannot run, or null when it compiles. */
function storedRecipeProblem(rowsJson: string): string | null {
  try {
    compileAdhocRecipe(parseBuilderRowsJson(rowsJson));
    return null;
  } catch (e) {
    return errorText(e);
  }
}

/** The page of the built-in pipelines, the starter templates and the user's saved graphs, where
 *  the default recipe for new imports is chosen and the builder is opened. */
export function RecipesPage({ confirmDelete = (message) => window.confirm(message) }: RecipesPageProps) {
  const api = useDesktopApi();
  const [recipes, setRecipes] = useState<NativeRecipe[]>([]);
  const [saved, setSaved] = useState<SavedRecipeSummary[]>([]);
  const [defaultId, setDefaultId] = useState(DEFAULT_RECIPE_ID);
  const [builder, setBuilder] = useState<BuilderState | null>(null);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  // Stored graphs this builder cannot run (hand-edited, or written by another version).
  const [problems, setProblems] = useState<Record<string, string>>({});
  const builderKey = useRef(0);
  const generation = useRef(0);

  const checkStored = useCallback(
    async (list: SavedRecipeSummary[], gen: number) => {
      const found: Record<string, string> = {};
      await Promise.all(
        list.map(async (s) => {
          try {
            const recipe = await api.getSavedRecipe(s.id);
            const problem = recipe ? storedRecipeProblem(recipe.rowsJson) : null;
            if (problem) found[s.id] = problem;
          } catch {
            /* unreadable now; an edit reports it */
          }
        }),
      );
      if (gen === generation.current) setProblems(found);
    },
    [api],
  );

  const reload = useCallback(async () => {
    const gen = ++generation.current;
    try {
      const [listed, savedList, settings] = await Promise.all([api.listRecipes(), api.listSavedRecipes(), api.getUserSettings()]);
      if (gen !== generation.current) return;
      const all = Array.isArray(listed) ? listed : [];
      setRecipes(all.some((r) => r.id === FULL_CONTEXT_ENTRY.id) ? all : [...all, FULL_CONTEXT_ENTRY]);
      const summaries = Array.isArray(savedList) ? savedList : [];
      setSaved(summaries);
      setDefaultId(settings?.defaultRecipeId || DEFAULT_RECIPE_ID);
      setLoading(false);
      setLoadError(null);
      void checkStored(summaries, gen);
    } catch (e) {
      if (gen !== generation.current) return;
      const message = errorText(e);
      console.warn(`[qeb:recipe] recipes could not be loaded: ${message}`);
      setLoadError(message);
    }
  }, [api, checkStored]);

  useEffect(() => {
    void reload();
  }, [reload]);

  const openBuilder = (rows: readonly BuilderRow[], name: string, savedId?: string) =>
    setBuilder({ key: ++builderKey.current, rows: normalizeBuilderRows(rows), name, savedId });

  // Each action reports its own failure where the user acted and leaves everything else as it was.
  const act = async (what: string, fn: () => Promise<void>) => {
    setActionError(null);
    try {
      await fn();
    } catch (e) {
      const message = errorText(e);
      console.warn(`[qeb:recipe] ${what}: ${message}`);
      setActionError(`${what}: ${message}`);
    }
  };

  const setDefault = (recipeId: string) =>
    act("Could not set the default recipe", async () => {
      const settings = await api.getUserSettings();
      await api.updateUserSettings({ ...settings, defaultRecipeId: recipeId });
      setDefaultId(recipeId);
    });

  const duplicateTemplate = (title: string, rows: readonly BuilderRow[]) =>
    act("Could not duplicate the template", async () => {
      const normalized = normalizeBuilderRows(rows);
      const stored = await api.saveSavedRecipe({ name: `${title} (copy)`, rowsJson: JSON.stringify(normalized) });
      await reload();
      openBuilder(normalized, stored.name, stored.id);
    });

  const editSaved = (summary: SavedRecipeSummary) =>
    act("Could not open the recipe", async () => {
      const recipe = await api.getSavedRecipe(summary.id);
      if (!recipe) return;
      openBuilder(normalizeBuilderRows(parseBuilderRowsJson(recipe.rowsJson)), summary.name, recipe.id);
    });

  const deleteSaved = (id: string) => {
    if (!confirmDelete("Delete this saved recipe?")) return;
    return act("Could not delete the recipe", async () => {
      await api.deleteSavedRecipe(id);
      if (defaultId === toSavedRecipeChoiceId(id)) {
        // The recipe is gone either way; a default left pointing at it would fail every import.
        try {
          const settings = await api.getUserSettings();
          await api.updateUserSettings({ ...settings, defaultRecipeId: DEFAULT_RECIPE_ID });
          setDefaultId(DEFAULT_RECIPE_ID);
        } catch (e) {
          console.warn(`[qeb:recipe] the default still names the deleted recipe: ${errorText(e)}`);
          throw e;
        } finally {
          await reload();
        }
        return;
      }
      await reload();
    });
  };

  if (loading) {
    return (
      <section data-page="recipes" aria-label="recipes" className="flex min-h-[40vh] flex-col items-center justify-center gap-3">
        {loadError ? (
          <>
            <p role="alert" className="max-w-xl text-center text-sm text-red-300">
              Recipes could not be loaded: {loadError}
            </p>
            <button type="button" onClick={() => void reload()} className="rounded-md border border-border px-3 py-1.5 text-sm hover:bg-muted">
              Try again
            </button>
          </>
        ) : (
          <p className="text-muted-foreground">Loading recipes…</p>
        )}
      </section>
    );
  }

  const describe = (id: string, fallback: string) => recipes.find((r) => r.id === id)?.description ?? fallback;
  const missingDefault = fromSavedRecipeChoiceId(defaultId);
  const defaultIsMissing = missingDefault !== null && !saved.some((s) => s.id === missingDefault);

  return (
    <section data-page="recipes" aria-label="recipes" className="mx-auto max-w-4xl space-y-8">
      <header className="flex items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-semibold">Recipes</h1>
          <p className="mt-1 text-sm text-muted-foreground">Built-in pipelines, starter templates, and your saved processing graphs.</p>
        </div>
        <button
          type="button"
          onClick={() => openBuilder(DEFAULT_BUILDER_ROWS, "Untitled recipe")}
          className="flex shrink-0 items-center gap-2 rounded-md bg-primary px-4 py-2 text-sm font-medium text-primary-foreground hover:opacity-90"
        >
          <Plus className="h-4 w-4" aria-hidden />
          New recipe
        </button>
      </header>

      {(actionError || loadError) && (
        <p role="alert" className="rounded-md border border-red-500/40 bg-red-500/10 px-3 py-2 text-sm text-red-200">
          {actionError ?? `Recipes could not be reloaded: ${loadError}`}
        </p>
      )}
      {defaultIsMissing && (
        <p role="alert" className="rounded-md border border-amber-500/40 bg-amber-500/10 px-3 py-2 text-sm text-amber-200">
          The default recipe no longer exists; new imports will fail until another default is chosen.
        </p>
      )}

      <Section title="Built-in pipelines">
        <ul className="space-y-2">
          {RECIPE_CHOICES.map((choice) => (
            <RecipeRow key={choice.id} name={choice.label} recipeId={choice.id} details={<p>{describe(choice.id, choice.description)}</p>}>
              <DefaultControl isDefault={defaultId === choice.id} onSet={() => void setDefault(choice.id)} />
            </RecipeRow>
          ))}
        </ul>
      </Section>

      <Section title="Starter templates">
        <ul className="grid gap-3 sm:grid-cols-2">
          {BUILDER_TEMPLATES.map((t) => (
            <li key={t.id} data-template={t.id} className="flex flex-col justify-between gap-3 rounded-lg border border-border bg-card p-4">
              <div>
                <p className="font-medium">{t.title}</p>
                <p className="mt-1 text-sm text-muted-foreground">{t.description}</p>
              </div>
              <button
                type="button"
                onClick={() => void duplicateTemplate(t.title, t.rows)}
                className="flex items-center gap-2 self-start text-sm text-muted-foreground hover:text-foreground"
              >
                <Copy className="h-4 w-4" aria-hidden />
                Duplicate to my recipes
              </button>
            </li>
          ))}
        </ul>
      </Section>

      <Section title="My recipes">
        {saved.length === 0 ? (
          <p className="rounded-lg border border-dashed border-border px-4 py-6 text-center text-sm text-muted-foreground">
            No saved recipes yet. Duplicate a template or create a new one.
          </p>
        ) : (
          <ul className="space-y-2">
            {saved.map((s) => {
              const choiceId = toSavedRecipeChoiceId(s.id);
              const problem = problems[s.id];
              return (
                <RecipeRow
                  key={s.id}
                  name={s.name}
                  recipeId={choiceId}
                  details={
                    <>
                      {s.description && <p>{s.description}</p>}
                      <p>Updated {localDateTime(s.updatedAt)}</p>
                      {problem && <p className="text-red-300">Cannot run: {problem}</p>}
                    </>
                  }
                >
                  <DefaultControl isDefault={defaultId === choiceId} disabledReason={problem} onSet={() => void setDefault(choiceId)} />
                  <button
                    type="button"
                    title="Edit"
                    aria-label="Edit"
                    onClick={() => void editSaved(s)}
                    className="rounded p-1.5 text-muted-foreground hover:bg-muted hover:text-foreground"
                  >
                    <Pencil className="h-4 w-4" aria-hidden />
                  </button>
                  <button
                    type="button"
                    title="Delete"
                    aria-label="Delete"
                    onClick={() => void deleteSaved(s.id)}
                    className="rounded p-1.5 text-muted-foreground hover:bg-muted hover:text-red-400"
                  >
                    <Trash2 className="h-4 w-4" aria-hidden />
                  </button>
                </RecipeRow>
              );
            })}
          </ul>
        )}
      </Section>

      {builder && (
        <RecipeBuilder
          key={builder.key}
          isOpen
          initialRows={builder.rows}
          initialName={builder.name}
          savedRecipeId={builder.savedId}
          onClose={() => setBuilder(null)}
          onSaved={() => void reload()}
        />
      )}
    </section>
  );
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section aria-label={title} className="space-y-3">
      <h2 className="text-xs font-semibold tracking-wider text-muted-foreground uppercase">{title}</h2>
      {children}
    </section>
  );
}

function RecipeRow({ name, recipeId, details, children }: { name: string; recipeId: string; details: ReactNode; children: ReactNode }) {
  return (
    <li data-recipe-id={recipeId} className="flex items-center justify-between gap-4 rounded-lg border border-border bg-card px-4 py-3">
      <div className="min-w-0">
        <p className="font-medium break-words">{name}</p>
        <div className="mt-0.5 space-y-0.5 text-sm break-words text-muted-foreground">{details}</div>
      </div>
      <div className="flex shrink-0 items-center gap-2">{children}</div>
    </li>
  );
}

function DefaultControl({ isDefault, disabledReason, onSet }: { isDefault: boolean; disabledReason?: string; onSet: () => void }) {
  if (isDefault) {
    return (
      <span className="flex items-center gap-1 rounded-full border border-amber-500/40 bg-amber-500/10 px-2 py-0.5 text-xs font-medium text-amber-300">
        <Star className="h-3 w-3 fill-current" aria-hidden />
        Default
      </span>
    );
  }
  return (
    <button
      type="button"
      disabled={disabledReason !== undefined}
      title={disabledReason}
      onClick={onSet}
      className="text-sm text-muted-foreground hover:text-foreground disabled:opacity-40"
    >
      Set as default
    </button>
  );
}
