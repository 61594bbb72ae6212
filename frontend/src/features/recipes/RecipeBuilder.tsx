import { AlertTriangle, Check, ChevronDown, ChevronRight, GripVertical, Plus, X } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { useDesktopApi } from "@/api/NativeContext";
import {
  BUILDER_TEMPLATES,
  builderRowLabel,
  builderWaves,
  compileAdhocRecipe,
  DEFAULT_BUILDER_ROWS,
  dependencySummary,
  moveBuilderRow,
  normalizeBuilderRows,
  PALETTE_GROUPS,
  recipeBuilderCatalog,
  removeBuilderRow,
  type BuilderRow,
  type PaletteEntry,
} from "@/domain/recipes/builderCatalog";
import { builderRowId } from "@/domain/recipes/builderIds";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "@/shared/ui";
import { errorText } from "@qeb/pipeline/errors";

export interface RecipeBuilderProps {
  isOpen: boolean;
  onClose: () => void;
  /** The graph to start from (the default rows when absent). */
  initialRows?: readonly BuilderRow[];
  initialName?: string;
  /** The saved recipe being edited; absent for a graph not stored yet. */
  savedRecipeId?: string;
  /** After each successful save, with the stored id and name. */
  onSaved?: (saved: { id: string; name: string }) => void;
  /** Asks for the name of a "Save as…" copy; null when cancelled. The web view's prompt by default. */
  promptName?: (message: string, defaultValue: string) => string | null;
}

const startRows = (rows?: readonly BuilderRow[]) => normalizeBuilderRows(rows ?? DEFAULT_BUILDER_ROWS);

function validity(rows: readonly BuilderRow[]): { valid: boolean; reason?: string } {
  try {
    compileAdhocRecipe(rows);
    return { valid: true };
  } catch (e) {
    return { valid: false, reason: errorText(e) };
  }
}

function filterPalette(search: string): { heading: string; entries: PaletteEntry[] }[] {
  const q = search.trim().toLowerCase();
  const keep = (e: PaletteEntry) =>
    q === "" ||
    e.name.toLowerCase().includes(q) ||
    e.key.toLowerCase().includes(q) ||
    `${e.inputType} ${e.outputType}`.toLowerCase().includes(q);
  return PALETTE_GROUPS.map((g) => ({ heading: g.heading, entries: recipeBuilderCatalog.filter((e) => e.group === g.id && keep(e)) })).filter(
    (g) => g.entries.length > 0,
  );
}

/** The modal in which a user assembles a processing graph and stores it as a saved recipe. It
 *  never closes itself: only `onClose` (its close controls) ends it. */
export function RecipeBuilder({
  isOpen,
  onClose,
  initialRows,
  initialName = "",
  savedRecipeId,
  onSaved,
  promptName = (message, value) => window.prompt(message, value),
}: RecipeBuilderProps) {
  const api = useDesktopApi();
  const [rows, setRowsState] = useState<BuilderRow[]>(() => startRows(initialRows));
  const [name, setName] = useState(initialName);
  const [savedId, setSavedId] = useState<string | undefined>(savedRecipeId);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [technical, setTechnical] = useState(false);
  const [search, setSearch] = useState("");
  const [bannerDismissed, setBannerDismissed] = useState(false);
  const [openEditors, setOpenEditors] = useState<ReadonlySet<number>>(new Set());

  const setRows = (next: BuilderRow[]) => {
    setRowsState(next);
    setBannerDismissed(false);
  };

  // A new graph handed in while open starts over; the owner keeps these props stable while the
  // user edits. Search, the details flag and open editors belong to the user and stay.
  useEffect(() => {
    if (!isOpen) return;
    setRows(startRows(initialRows));
    setName(initialName);
    setSavedId(savedRecipeId);
    setError(null);
  }, [isOpen, initialRows, initialName, savedRecipeId]);

  const { valid, reason } = useMemo(() => validity(rows), [rows]);
  const waves = useMemo(() => builderWaves(rows), [rows]);
  const palette = useMemo(() => filterPalette(search), [search]);

  if (!isOpen) return null;

  const addStep = (key: string) => setRows(normalizeBuilderRows([...rows, { paletteKey: key, dependsOnIndices: rows.length > 0 ? [rows.length - 1] : [] }]));

  const toggleDependency = (rowIndex: number, dep: number) => {
    const row = rows[rowIndex]!;
    const has = row.dependsOnIndices.includes(dep);
    let next = has ? row.dependsOnIndices.filter((d) => d !== dep) : [...row.dependsOnIndices, dep].sort((a, b) => a - b);
    // The last parent cannot be taken away: a row with none waits on the row before it.
    if (next.length === 0) next = [rowIndex - 1];
    setRows(normalizeBuilderRows(rows.map((r, i) => (i === rowIndex ? { ...r, dependsOnIndices: next } : r))));
  };

  const toggleEditor = (index: number) =>
    setOpenEditors((open) => {
      const next = new Set(open);
      if (!next.delete(index)) next.add(index);
      return next;
    });

  const store = async (id: string | undefined, recipeName: string) => {
    setSaving(true);
    setError(null);
    try {
      const saved = await api.saveSavedRecipe({ ...(id ? { id } : {}), name: recipeName, rowsJson: JSON.stringify(rows) });
      setSavedId(saved.id);
      setName(saved.name);
      onSaved?.({ id: saved.id, name: saved.name });
    } catch (e) {
      setError(errorText(e));
    } finally {
      setSaving(false);
    }
  };

  const saveAs = () => {
    const answer = promptName("Recipe name:", name.trim() === "" ? "Untitled recipe" : name);
    if (answer === null || answer.trim() === "") return;
    void store(undefined, answer.trim());
  };

  const showBanner = !valid && reason !== undefined && !bannerDismissed;

  return (
    <Dialog open modal>
      <DialogContent
        data-recipe-builder=""
        className="flex max-h-[90vh] w-[calc(100vw-2rem)]! max-w-4xl! flex-col p-0"
        onEscapeKeyDown={(e) => e.preventDefault()}
        onPointerDownOutside={(e) => e.preventDefault()}
        onInteractOutside={(e) => e.preventDefault()}
      >
        <header className="flex items-start justify-between gap-4 border-b border-border px-6 py-4">
          <div>
            <DialogTitle>Edit recipe</DialogTitle>
            <DialogDescription>Templates for common flows, or add steps and wire dependencies (DAG).</DialogDescription>
          </div>
          <button type="button" aria-label="Close" onClick={onClose} className="rounded p-1 text-muted-foreground hover:bg-muted hover:text-foreground">
            <X className="h-5 w-5" aria-hidden />
          </button>
        </header>

        <div className="min-h-0 flex-1 space-y-5 overflow-y-auto px-6 py-4">
          <div className="space-y-1">
            <label htmlFor="recipe-builder-name" className="text-sm font-medium">
              Recipe name
            </label>
            <input
              id="recipe-builder-name"
              value={name}
              placeholder="My custom pipeline"
              onChange={(e) => setName(e.target.value)}
              className="w-full rounded-md border border-input bg-background px-3 py-2 text-sm"
            />
          </div>

          {showBanner && (
            <div role="alert" className="flex items-start gap-3 rounded-md border border-red-500/40 bg-red-500/10 px-4 py-3 text-sm">
              <AlertTriangle className="mt-0.5 h-4 w-4 shrink-0 text-red-400" aria-hidden />
              <div className="min-w-0 flex-1">
                <p className="font-medium text-red-300">Graph is not valid</p>
                <p className="mt-1 break-words text-red-200">{reason}</p>
              </div>
              <button
                type="button"
                aria-label="Dismiss validation message"
                onClick={() => setBannerDismissed(true)}
                className="rounded p-0.5 text-red-300 hover:bg-red-500/20"
              >
                <X className="h-4 w-4" aria-hidden />
              </button>
            </div>
          )}

          <section aria-labelledby="recipe-builder-templates" className="space-y-2">
            <h3 id="recipe-builder-templates" className="text-sm font-semibold">
              Templates
            </h3>
            <div className="flex flex-wrap gap-2">
              {BUILDER_TEMPLATES.map((t) => (
                <button
                  key={t.id}
                  type="button"
                  data-template-id={t.id}
                  title={t.description}
                  onClick={() => {
                    setRows(normalizeBuilderRows(t.rows));
                    setOpenEditors(new Set());
                    setError(null);
                  }}
                  className="max-w-[220px] rounded-md border border-border bg-card px-3 py-2 text-left hover:bg-muted"
                >
                  <span className="block text-sm font-medium">{t.title}</span>
                  <span className="line-clamp-2 text-xs text-muted-foreground">{t.description}</span>
                </button>
              ))}
            </div>
          </section>

          <div className="flex flex-wrap items-center gap-4">
            <label className="flex items-center gap-2 text-sm">
              <input type="checkbox" className="[color-scheme:dark]" checked={technical} onChange={(e) => setTechnical(e.target.checked)} />
              Technical details (types)
            </label>
            <label htmlFor="recipe-builder-palette-search" className="sr-only">
              Search steps
            </label>
            <input
              id="recipe-builder-palette-search"
              type="search"
              value={search}
              placeholder="Search steps…"
              onChange={(e) => setSearch(e.target.value)}
              className="min-w-0 flex-1 rounded-md border border-input bg-background px-3 py-1.5 text-sm"
            />
          </div>

          <section aria-labelledby="recipe-builder-lanes" className="space-y-2">
            <h3 id="recipe-builder-lanes" className="text-sm font-semibold">
              Parallel lanes
            </h3>
            <p className="text-xs text-muted-foreground">Steps in the same wave can run in parallel once their parents finish.</p>
            <div className="flex flex-wrap gap-2" data-builder-waves="">
              {waves.map((wave, w) => (
                <div key={w} className="min-w-[9rem] rounded-md border border-border bg-card px-3 py-2" data-wave={w + 1}>
                  <p className="text-xs font-semibold text-muted-foreground">Wave {w + 1}</p>
                  <ul className="mt-1 space-y-0.5 text-xs">
                    {wave.map((i) => (
                      <li key={i}>
                        {i + 1}. {builderRowLabel(rows[i]!)}
                      </li>
                    ))}
                  </ul>
                </div>
              ))}
            </div>
          </section>

          <div className="grid gap-4 md:grid-cols-2">
            <section aria-labelledby="recipe-builder-palette" className="space-y-2">
              <h3 id="recipe-builder-palette" className="text-sm font-semibold">
                Add step
              </h3>
              <div className="max-h-[min(40vh,320px)] space-y-3 overflow-y-auto pr-1">
                {palette.length === 0 && <p className="text-sm text-muted-foreground">No steps match your search.</p>}
                {palette.map((g) => (
                  <div key={g.heading} className="space-y-1">
                    <p className="text-xs font-semibold tracking-wide text-muted-foreground uppercase">{g.heading}</p>
                    {g.entries.map((e) => (
                      <button
                        key={e.key}
                        type="button"
                        data-palette-key={e.key}
                        onClick={() => addStep(e.key)}
                        className="flex w-full items-center justify-between gap-2 rounded-md border border-border bg-card px-3 py-1.5 text-left text-sm hover:bg-muted"
                      >
                        <span className="min-w-0">
                          <span className="block">{e.name}</span>
                          {technical && (
                            <span className="block font-mono text-xs text-muted-foreground">
                              {e.inputType} → {e.outputType}
                            </span>
                          )}
                        </span>
                        <Plus className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
                      </button>
                    ))}
                  </div>
                ))}
              </div>
            </section>

            <section aria-labelledby="recipe-builder-steps" className="space-y-2">
              <h3 id="recipe-builder-steps" className="text-sm font-semibold">
                Steps
              </h3>
              <ol className="max-h-[min(48vh,400px)] space-y-2 overflow-y-auto pr-1">
                {rows.map((row, i) => {
                  const id = builderRowId(row.paletteKey, i);
                  const summary = dependencySummary(row, i);
                  const editorOpen = openEditors.has(i);
                  return (
                    <li key={i} data-step-card={i + 1} className="rounded-md border border-border bg-card px-3 py-2">
                      <div className="flex items-start gap-2">
                        <GripVertical className="mt-0.5 h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
                        <div className="min-w-0 flex-1">
                          <p className="text-sm">
                            <span className="font-semibold" title={id}>
                              Step {i + 1}
                            </span>{" "}
                            <span>{builderRowLabel(row)}</span>
                          </p>
                          {summary && <p className="text-xs text-muted-foreground">{summary}</p>}
                          {technical && <p className="font-mono text-xs break-all text-muted-foreground">{id}</p>}
                        </div>
                        <div className="flex shrink-0 gap-1">
                          <StepButton disabled={i === 0} onClick={() => setRows(moveBuilderRow(rows, i, i - 1))}>
                            Up
                          </StepButton>
                          <StepButton disabled={i === rows.length - 1} onClick={() => setRows(moveBuilderRow(rows, i, i + 1))}>
                            Down
                          </StepButton>
                          <StepButton onClick={() => setRows(removeBuilderRow(rows, i))}>Remove</StepButton>
                        </div>
                      </div>
                      {i > 0 && (
                        <div className="mt-1 pl-6">
                          <button
                            type="button"
                            aria-expanded={editorOpen}
                            onClick={() => toggleEditor(i)}
                            className="flex items-center gap-1 text-xs text-muted-foreground hover:text-foreground"
                          >
                            {editorOpen ? <ChevronDown className="h-3 w-3" aria-hidden /> : <ChevronRight className="h-3 w-3" aria-hidden />}
                            Edit dependencies
                          </button>
                          {editorOpen && (
                            <fieldset className="mt-1 space-y-1">
                              <legend className="text-xs text-muted-foreground">Select one or more prior steps this step waits on.</legend>
                              {rows.slice(0, i).map((parent, d) => (
                                <label key={d} className="flex items-center gap-2 text-xs">
                                  <input type="checkbox" className="[color-scheme:dark]" checked={row.dependsOnIndices.includes(d)} onChange={() => toggleDependency(i, d)} />#{d + 1}{" "}
                                  {builderRowLabel(parent)}
                                </label>
                              ))}
                            </fieldset>
                          )}
                        </div>
                      )}
                    </li>
                  );
                })}
              </ol>
            </section>
          </div>

          <p className="flex min-w-0 items-center gap-2 text-sm" data-builder-status="">
            {valid ? (
              <>
                <Check className="h-4 w-4 text-green-500" aria-hidden />
                <span className="text-green-500">DAG valid</span>
              </>
            ) : (
              <>
                <span className="shrink-0 text-red-400">Invalid graph</span>
                {bannerDismissed && reason && (
                  <span className="truncate text-red-300" title={reason}>
                    {reason}
                  </span>
                )}
              </>
            )}
          </p>

          {error && (
            <p role="alert" className="rounded-md border border-red-500/40 bg-red-500/10 px-3 py-2 text-sm text-red-200">
              {error}
            </p>
          )}
        </div>

        <footer className="flex justify-end gap-2 border-t border-border px-6 py-3">
          <button type="button" onClick={onClose} className="rounded-md border border-border px-4 py-2 text-sm hover:bg-muted">
            Close
          </button>
          <button
            type="button"
            disabled={!valid || saving}
            onClick={saveAs}
            className="rounded-md border border-border px-4 py-2 text-sm hover:bg-muted disabled:opacity-50"
          >
            Save as…
          </button>
          <button
            type="button"
            disabled={!valid || saving || name.trim() === ""}
            onClick={() => void store(savedId, name.trim())}
            className="rounded-md bg-primary px-4 py-2 text-sm font-medium text-primary-foreground hover:opacity-90 disabled:opacity-50"
          >
            {saving ? "Saving…" : "Save"}
          </button>
        </footer>
      </DialogContent>
    </Dialog>
  );
}

function StepButton({ disabled, onClick, children }: { disabled?: boolean; onClick: () => void; children: string }) {
  return (
    <button
      type="button"
      disabled={disabled}
      onClick={onClick}
      className="rounded border border-border px-2 py-0.5 text-xs hover:bg-muted disabled:opacity-40"
    >
      {children}
    </button>
  );
}
