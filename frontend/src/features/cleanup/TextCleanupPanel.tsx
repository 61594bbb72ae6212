import { useEffect, useMemo, useRef, useState } from "react";
import { Loader2, Plus, RotateCcw, Sparkles } from "lucide-react";
import { useDesktopApi } from "@/api/NativeContext";
import {
  BUILTIN_CLEANUP_RECIPES,
  CLEANUP_MAX_STEPS,
  applyPreviewToWords,
  countApplicableSteps,
  newRegexRecipe,
  resolveCleanupScope,
  scopedText,
  type CleanupPreview,
  type CleanupScope,
  type RegexRecipe,
  type TimedWord,
} from "@/domain/textCleanup";
import { runRegexStepsBudgeted } from "@/services/textCleanup/regexRunner";
import { deleteUserRegexRecipe, loadRegexRecipes, upsertUserRegexRecipe } from "@/services/textCleanup/regexRecipeStore";
import { cn } from "@/shared/lib/cn";
import { RegexRecipeEditor } from "./RegexRecipeEditor";

export interface TimeSelection {
  start: number;
  end: number;
}

export interface TextCleanupPanelProps<W extends TimedWord = TimedWord> {
  words: readonly W[];
  selection: TimeSelection | null | undefined;
  onApplyWords: (words: W[]) => void;
}

const PREVIEW_CHARS = 600;
// The preview follows the words, which change several times a second while audio plays.
const PREVIEW_DEBOUNCE_MS = 150;

/** The preview of a recipe over the words in scope; matching runs off the page's thread with a
 *  time budget per step. */
async function computePreview(words: readonly TimedWord[], recipe: RegexRecipe, scope: CleanupScope): Promise<CleanupPreview | null> {
  const range = resolveCleanupScope(words, scope);
  if (!range) return null;
  const before = scopedText(words, range);
  const { result, summary } = await runRegexStepsBudgeted(before, recipe.steps);
  return { before, after: result, steps: summary, scopeStartIndex: range.startIndex, scopeEndIndex: range.endIndex };
}

// The drop-down's arrow (the native one follows the desktop theme, not the page's dark one).
const SELECT_CHEVRON =
  "url(\"data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' fill='none' stroke='%23cbd5e1' stroke-width='2'%3E%3Cpath d='m6 9 6 6 6-6'/%3E%3C/svg%3E\")";

const cut = (text: string) => (text === "" ? "(empty)" : text.slice(0, PREVIEW_CHARS));

export function TextCleanupPanel<W extends TimedWord>({ words, selection, onApplyWords }: TextCleanupPanelProps<W>) {
  const api = useDesktopApi();
  const [recipes, setRecipes] = useState<RegexRecipe[]>(() => [...BUILTIN_CLEANUP_RECIPES]);
  const [selectedId, setSelectedId] = useState<string>(BUILTIN_CLEANUP_RECIPES[0]!.id);
  const [editing, setEditing] = useState<RegexRecipe | null>(null);
  const [scopeChoice, setScopeChoice] = useState<"whole" | "selection">("whole");
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [applying, setApplying] = useState(false);
  const [undo, setUndo] = useState<readonly W[] | null>(null);
  const [preview, setPreview] = useState<{ key: string; value: CleanupPreview | null } | null>(null);
  const wordsRef = useRef(words);
  wordsRef.current = words;

  useEffect(() => {
    let live = true;
    loadRegexRecipes(api)
      .then(({ recipes: list }) => {
        if (!live) return;
        setRecipes(list);
        setSelectedId((id) => (list.some((r) => r.id === id) ? id : (list[0]?.id ?? "")));
      })
      .catch(() => undefined)
      .finally(() => {
        if (live) setLoading(false);
      });
    return () => {
      live = false;
    };
  }, [api]);

  const active = editing ?? recipes.find((r) => r.id === selectedId) ?? recipes[0] ?? null;
  const readOnly = !!active?.builtIn && !editing;
  const hasSelection = !!selection && Number.isFinite(selection.start) && Number.isFinite(selection.end);
  const scope: CleanupScope = useMemo(
    () => (scopeChoice === "selection" && hasSelection ? { kind: "timeRange", start: selection!.start, end: selection!.end } : { kind: "whole" }),
    [scopeChoice, hasSelection, selection?.start, selection?.end],
  );

  // Recomputed only when the scoped text or the steps change, not on every new word list.
  const range = useMemo(() => resolveCleanupScope(words, scope), [words, scope]);
  const scoped = range ? scopedText(words, range) : null;
  const previewKey = active && range ? JSON.stringify([scoped, range.startIndex, range.endIndex, active.steps]) : "";
  useEffect(() => {
    if (!active || editing || !previewKey) {
      setPreview(null);
      return;
    }
    let live = true;
    const timer = setTimeout(() => {
      void computePreview(wordsRef.current, active, scope).then((value) => {
        if (live) setPreview({ key: previewKey, value });
      });
    }, PREVIEW_DEBOUNCE_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [previewKey, editing]);

  const shown = preview && preview.key === previewKey ? preview.value : null;
  const previewPending = !!previewKey && !editing && !shown;
  const stepEntry = (id: string) => shown?.steps.find((s) => s.stepId === id);

  const apply = async () => {
    if (!active) return;
    setApplying(true);
    try {
      // The words may change while the steps run (playback, a save); run again on the new list.
      for (let attempt = 0; attempt < 3; attempt++) {
        const base = wordsRef.current;
        const p = await computePreview(base, active, scope);
        if (wordsRef.current !== base) continue;
        // Nothing in scope, or nothing to change: the words (and their timings) stay as they are.
        if (!p || p.after === p.before) return;
        setUndo(base as W[]);
        onApplyWords(applyPreviewToWords(base, p));
        return;
      }
    } finally {
      setApplying(false);
    }
  };

  const undoLast = () => {
    if (!undo) return;
    onApplyWords(undo as W[]);
    setUndo(null);
  };

  const save = async () => {
    if (!editing) return;
    const copy = { ...editing, updatedAt: new Date().toISOString(), steps: editing.steps.slice(0, CLEANUP_MAX_STEPS) };
    setSaving(true);
    try {
      await upsertUserRegexRecipe(api, copy);
      const { recipes: list } = await loadRegexRecipes(api);
      setRecipes(list);
      setSelectedId(copy.id);
      setEditing(null);
    } catch {
      // Kept open: the user can retry or cancel.
    } finally {
      setSaving(false);
    }
  };

  const remove = async () => {
    if (!active || active.builtIn) return;
    setSaving(true);
    try {
      await deleteUserRegexRecipe(api, active.id);
      const { recipes: list } = await loadRegexRecipes(api);
      setRecipes(list);
      setEditing(null);
      setSelectedId(list[0]?.id ?? "");
    } catch {
      /* kept open, as for a failed save */
    } finally {
      setSaving(false);
    }
  };

  if (loading) {
    return (
      <div className="flex items-center gap-2 p-4 text-sm text-muted-foreground">
        <Loader2 className="size-4 animate-spin" aria-hidden />
        Loading recipes…
      </div>
    );
  }

  const button = "flex items-center gap-1 rounded-md border border-border px-2 py-1 text-xs hover:bg-muted disabled:opacity-50";
  const toggle = (on: boolean) =>
    cn("rounded-md border px-2 py-1 text-xs disabled:opacity-50", on ? "border-sky-400 bg-sky-900/60 text-sky-100" : "border-border hover:bg-muted");

  return (
    <div className="space-y-3 text-sm" data-testid="text-cleanup-panel">
      <section className="space-y-2 rounded-lg border border-border bg-background/40 p-3">
        <div className="flex flex-wrap items-end gap-2">
          <label className="min-w-[12rem] flex-1 basis-full space-y-1 text-xs text-muted-foreground" htmlFor="regex-recipe-active">
            <span>Recipe</span>
            <select
              id="regex-recipe-active"
              className="w-full appearance-none rounded-md border border-border bg-background bg-[length:14px] bg-[right_0.5rem_center] bg-no-repeat px-2 py-1 pr-7 text-sm text-foreground disabled:opacity-50"
              style={{ backgroundImage: SELECT_CHEVRON }}
              value={active?.id ?? ""}
              disabled={!!editing}
              onChange={(e) => setSelectedId(e.target.value)}
            >
              {recipes.map((r) => (
                <option key={r.id} value={r.id}>
                  {r.name}
                  {r.builtIn ? " · built-in" : ""}
                </option>
              ))}
            </select>
          </label>
          <button
            type="button"
            className={button}
            disabled={!!editing}
            onClick={() => {
              const fresh = newRegexRecipe();
              setEditing(fresh);
              setSelectedId(fresh.id);
            }}
          >
            <Plus className="size-3.5" aria-hidden />
            New
          </button>
          {active && !editing && active.builtIn && (
            <button
              type="button"
              className={button}
              onClick={() =>
                setEditing({ ...active, name: `${active.name} (custom)`, builtIn: false, updatedAt: new Date().toISOString(), steps: active.steps.map((s) => ({ ...s })) })
              }
            >
              Customise
            </button>
          )}
          {active && !editing && !active.builtIn && (
            <button type="button" className={button} onClick={() => setEditing({ ...active, steps: active.steps.map((s) => ({ ...s })) })}>
              Edit
            </button>
          )}
        </div>
        {!editing && active?.description && <p className="text-xs text-muted-foreground">{active.description}</p>}
      </section>

      <section className="space-y-2 rounded-lg border border-border bg-background/40 p-3">
        <p className="text-xs font-medium text-muted-foreground">Scope</p>
        <div className="flex gap-2">
          <button type="button" aria-pressed={scopeChoice === "whole"} className={toggle(scopeChoice === "whole")} onClick={() => setScopeChoice("whole")}>
            Whole transcript
          </button>
          <button
            type="button"
            aria-pressed={scopeChoice === "selection"}
            disabled={!hasSelection}
            className={toggle(scopeChoice === "selection")}
            onClick={() => setScopeChoice("selection")}
          >
            Time selection
          </button>
        </div>
        <p className="text-xs text-muted-foreground" data-testid="cleanup-scope-hint">
          {scopeChoice === "selection"
            ? hasSelection
              ? `Words from ${selection!.start.toFixed(2)}s to ${selection!.end.toFixed(2)}s.`
              : "Drag the waveform or shift-click a word range first."
            : "Applies to every word in the transcript."}
        </p>
      </section>

      {editing ? (
        <RegexRecipeEditor
          recipe={editing}
          saving={saving}
          onChange={setEditing}
          onSave={() => void save()}
          onCancel={() => setEditing(null)}
          onDelete={editing.builtIn ? undefined : () => void remove()}
        />
      ) : active && active.steps.length === 0 ? (
        <p className="text-xs text-muted-foreground">No steps yet.</p>
      ) : (
        <ol className="space-y-1.5" data-testid="cleanup-steps">
          {active?.steps.map((s, i) => {
            const entry = stepEntry(s.id);
            return (
              <li key={s.id} className={cn("rounded-md border border-border px-2 py-1.5", s.enabled === false && "opacity-50")}>
                <div className="flex items-start justify-between gap-2">
                  <span className="min-w-0 break-words">
                    {i + 1}. {s.label || s.pattern}
                  </span>
                  {entry && (
                    <span className={cn("shrink-0 text-xs", entry.error ? "max-w-[55%] text-right break-words text-amber-300" : "text-muted-foreground")}>
                      {entry.error ?? `${entry.matches} ${entry.matches === 1 ? "match" : "matches"}`}
                    </span>
                  )}
                </div>
                <p className="font-mono text-xs break-all text-muted-foreground">
                  /{s.pattern}/{s.flags ?? ""} → {s.replacement === "" ? "∅" : s.replacement}
                </p>
              </li>
            );
          })}
        </ol>
      )}

      {!editing && previewPending && (
        <p className="flex items-center gap-1.5 text-xs text-muted-foreground">
          <Loader2 className="size-3.5 animate-spin" aria-hidden />
          Checking the current scope…
        </p>
      )}
      {!editing && shown && (
        shown.before === shown.after ? (
          <p className="text-xs text-muted-foreground">No changes for the current scope.</p>
        ) : (
          <div className="grid gap-2" data-testid="cleanup-preview">
            <div>
              <p className="text-xs font-medium text-muted-foreground">Before</p>
              <pre className="max-h-24 overflow-auto rounded-md bg-background/60 p-2 text-xs whitespace-pre-wrap">{cut(shown.before)}</pre>
            </div>
            <div>
              <p className="text-xs font-medium text-emerald-300">After</p>
              <pre className="max-h-24 overflow-auto rounded-md bg-background/60 p-2 text-xs whitespace-pre-wrap text-emerald-300">{cut(shown.after)}</pre>
            </div>
          </div>
        )
      )}

      <div className="flex flex-wrap items-center gap-2">
        <button
          type="button"
          disabled={!active || countApplicableSteps(active) === 0 || !!editing || applying}
          onClick={() => void apply()}
          className="flex items-center gap-1 rounded-md bg-sky-700 px-2 py-1 text-xs text-white hover:bg-sky-600 disabled:opacity-50"
        >
          {applying ? <Loader2 className="size-3.5 animate-spin" aria-hidden /> : <Sparkles className="size-3.5" aria-hidden />}
          Apply recipe
        </button>
        <button type="button" disabled={!undo} onClick={undoLast} className={button}>
          <RotateCcw className="size-3.5" aria-hidden />
          Undo last apply
        </button>
      </div>
      {readOnly && <p className="text-xs text-muted-foreground">Built-in recipes are read-only. Use Customise to edit.</p>}
    </div>
  );
}
