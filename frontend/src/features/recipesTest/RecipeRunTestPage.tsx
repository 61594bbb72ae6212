import { errorText } from "@qeb/pipeline/errors";
import { useState } from "react";
import { useDesktopApi } from "@/api/NativeContext";
import { compileAdhocRecipe } from "@/domain/recipes/builderCatalog";
import { audioLocationFromPath, resolveRecipeRequest, runRecipeForTranscript, waitForPaint } from "@/features/runner";

/** Runs the user's default recipe (a built-in one or "saved:<id>") over typed paths, the way an
 *  import does, and reports the outcome. */
export function RecipeRunTestPage() {
  const api = useDesktopApi();
  const [paths, setPaths] = useState("");
  const [outcome, setOutcome] = useState("");
  const [busy, setBusy] = useState(false);

  const run = async () => {
    setBusy(true);
    setOutcome("Running…");
    try {
      const settings = await api.getUserSettings();
      const input = paths.split("\n").map((p) => p.trim()).filter((p) => p !== "").map(audioLocationFromPath);
      const request = await resolveRecipeRequest(settings.defaultRecipeId, input, undefined, { api, compileAdhocRecipe });
      await waitForPaint();
      const result = await runRecipeForTranscript(api, request);
      setOutcome(result.success ? `Run finished: ${result.executionId} (${request.recipeId})` : `Run failed: ${result.error ?? ""}`);
    } catch (err) {
      setOutcome(`Run failed: ${errorText(err)}`);
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="mx-auto flex max-w-4xl flex-col gap-4 p-6 text-foreground">
      <h1 className="text-xl font-semibold">Default recipe run</h1>
      <label className="flex flex-col gap-1 text-sm">
        Audio files, one path a line
        <textarea
          id="recipe-run-paths"
          rows={3}
          value={paths}
          onChange={(e) => setPaths(e.target.value)}
          className="rounded border border-border bg-card p-2 font-mono text-xs"
        />
      </label>
      <button id="recipe-run-start" type="button" disabled={busy} onClick={() => void run()} className="self-start rounded bg-primary px-3 py-1 text-sm text-primary-foreground disabled:opacity-50">
        Run the default recipe
      </button>
      <p id="recipe-run-outcome" role="status" className="text-sm text-muted-foreground">
        {outcome}
      </p>
    </section>
  );
}
