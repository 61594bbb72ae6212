import { Loader2, Plus, Save, Trash2 } from "lucide-react";
import { CLEANUP_MAX_STEPS, newRegexStep, validateRegexStep, type RegexRecipe, type RegexStep } from "@/domain/textCleanup";

export interface RegexRecipeEditorProps {
  recipe: RegexRecipe;
  saving: boolean;
  onChange: (next: RegexRecipe) => void;
  onSave: () => void;
  onCancel: () => void;
  onDelete?: () => void;
}

const input =
  "w-full rounded-md border border-border bg-background/60 px-2 py-1 text-sm outline-none focus:border-sky-400";

/** Edits a copy of a recipe; every change hands a new copy up. Invalid steps may be saved (they
 *  are skipped when the recipe runs) and show why they are invalid. */
export function RegexRecipeEditor({ recipe, saving, onChange, onSave, onCancel, onDelete }: RegexRecipeEditorProps) {
  const setStep = (index: number, patch: Partial<RegexStep>) =>
    onChange({ ...recipe, steps: recipe.steps.map((s, i) => (i === index ? { ...s, ...patch } : s)) });

  return (
    <div className="space-y-3" data-testid="regex-recipe-editor">
      <div className="grid grid-cols-2 gap-2">
        <label className="space-y-1 text-xs text-muted-foreground">
          <span>Name</span>
          <input className={input} value={recipe.name} onChange={(e) => onChange({ ...recipe, name: e.target.value })} />
        </label>
        <label className="space-y-1 text-xs text-muted-foreground">
          <span>Description (optional)</span>
          <input
            className={input}
            value={recipe.description ?? ""}
            onChange={(e) => onChange({ ...recipe, description: e.target.value })}
          />
        </label>
      </div>

      {recipe.steps.map((step, i) => {
        const valid = validateRegexStep(step);
        return (
          <fieldset key={step.id} className="space-y-1.5 rounded-md border border-border p-2">
            <div className="flex items-center justify-between gap-2 text-xs">
              <legend className="font-medium">Step {i + 1}</legend>
              <div className="flex items-center gap-2">
                <label className="flex items-center gap-1">
                  <input
                    type="checkbox"
                    checked={step.enabled !== false}
                    onChange={(e) => setStep(i, { enabled: e.target.checked })}
                  />
                  Enabled
                </label>
                <button
                  type="button"
                  aria-label="Remove step"
                  className="rounded p-1 hover:bg-muted"
                  onClick={() => onChange({ ...recipe, steps: recipe.steps.filter((_, k) => k !== i) })}
                >
                  <Trash2 className="size-3.5" aria-hidden />
                </button>
              </div>
            </div>
            <div className="grid grid-cols-2 gap-1.5">
              <input className={input} placeholder="Label (optional)" value={step.label ?? ""} onChange={(e) => setStep(i, { label: e.target.value })} />
              <input className={`${input} font-mono`} placeholder="Flags (e.g. gi)" value={step.flags ?? ""} onChange={(e) => setStep(i, { flags: e.target.value })} />
              <input className={`${input} font-mono`} placeholder="Pattern" value={step.pattern} onChange={(e) => setStep(i, { pattern: e.target.value })} />
              <input
                className={`${input} font-mono`}
                placeholder="Replacement (supports $1)"
                value={step.replacement}
                onChange={(e) => setStep(i, { replacement: e.target.value })}
              />
            </div>
            {!valid.ok && <p className="text-xs break-words text-amber-300">{valid.error}</p>}
          </fieldset>
        );
      })}

      <div className="flex flex-wrap items-center gap-2">
        <button
          type="button"
          disabled={recipe.steps.length >= CLEANUP_MAX_STEPS}
          onClick={() => onChange({ ...recipe, steps: [...recipe.steps, newRegexStep()] })}
          className="flex items-center gap-1 rounded-md border border-border px-2 py-1 text-xs hover:bg-muted disabled:opacity-50"
        >
          <Plus className="size-3.5" aria-hidden />
          Add step
        </button>
        <button
          type="button"
          disabled={saving}
          onClick={onSave}
          className="flex items-center gap-1 rounded-md bg-sky-700 px-2 py-1 text-xs text-white hover:bg-sky-600 disabled:opacity-50"
        >
          {saving ? <Loader2 className="size-3.5 animate-spin" aria-hidden /> : <Save className="size-3.5" aria-hidden />}
          Save recipe
        </button>
        <button type="button" onClick={onCancel} className="rounded-md border border-border px-2 py-1 text-xs hover:bg-muted">
          Cancel
        </button>
        {onDelete && (
          <button
            type="button"
            disabled={saving}
            onClick={onDelete}
            className="ml-auto flex items-center gap-1 rounded-md border border-red-500/40 px-2 py-1 text-xs text-red-300 hover:bg-red-500/10 disabled:opacity-50"
          >
            <Trash2 className="size-3.5" aria-hidden />
            Delete recipe
          </button>
        )}
      </div>
    </div>
  );
}
