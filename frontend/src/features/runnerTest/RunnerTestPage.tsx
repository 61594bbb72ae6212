import { errorText } from "@qeb/pipeline/errors";
import { useCallback, useEffect, useState } from "react";
import { useDesktopApi } from "@/api/NativeContext";
import type { Transcript } from "@/api/records";
import {
  AudioFormatBadge,
  RECIPE_CHOICES,
  audioLocationFromPath,
  describePipelineProgress,
  findSubtitlePair,
  importWithSubtitles,
  isTerminalStatus,
  runRecipeForTranscript,
  transcriptMetaLine,
  waitForPaint,
} from "@/features/runner";

/** A page for end-to-end runs only (never linked): starts a recipe run or a subtitle import for
 *  typed paths and lists the stored transcripts with their progress, as the list page will. */
export function RunnerTestPage() {
  const api = useDesktopApi();
  const [paths, setPaths] = useState("");
  const [recipeId, setRecipeId] = useState(RECIPE_CHOICES[0]!.id);
  const [outcome, setOutcome] = useState<string>("");
  const [busy, setBusy] = useState(false);
  const [rows, setRows] = useState<Transcript[]>([]);

  const refresh = useCallback(() => {
    api.getAllTranscripts().then(setRows, (err) => setOutcome(`Could not read the transcripts: ${errorText(err)}`));
  }, [api]);

  useEffect(() => {
    refresh();
    const timer = setInterval(refresh, 1000);
    return () => clearInterval(timer);
  }, [refresh]);

  const list = () => paths.split("\n").map((p) => p.trim()).filter((p) => p !== "");

  const run = async () => {
    setBusy(true);
    setOutcome("Running…");
    try {
      await waitForPaint();
      const result = await runRecipeForTranscript(api, { input: list().map(audioLocationFromPath), recipeId });
      setOutcome(result.success ? `Run finished: ${result.executionId}` : `Run failed: ${result.error ?? ""}`);
    } catch (err) {
      setOutcome(`Run failed: ${errorText(err)}`);
    } finally {
      setBusy(false);
      refresh();
    }
  };

  const importSubtitles = async () => {
    const pair = findSubtitlePair(list());
    if (!pair) {
      setOutcome("No audio file with a subtitle file of the same name");
      return;
    }
    setBusy(true);
    try {
      const id = await importWithSubtitles(api, pair.audioPath, pair.subtitlePath);
      setOutcome(`Imported: ${id}`);
    } catch (err) {
      setOutcome(`Import failed: ${errorText(err)}`);
    } finally {
      setBusy(false);
      refresh();
    }
  };

  return (
    <section className="mx-auto flex max-w-4xl flex-col gap-4 p-6 text-foreground">
      <h1 className="text-xl font-semibold">Runner test page</h1>
      <label className="flex flex-col gap-1 text-sm">
        Audio and subtitle files, one path a line
        <textarea
          id="runner-paths"
          rows={3}
          value={paths}
          onChange={(e) => setPaths(e.target.value)}
          className="rounded border border-border bg-card p-2 font-mono text-xs"
        />
      </label>
      <div className="flex flex-wrap items-center gap-2">
        <select
          id="runner-recipe"
          aria-label="Recipe"
          value={recipeId}
          onChange={(e) => setRecipeId(e.target.value)}
          className="appearance-none rounded border border-border bg-card px-2 py-1 text-sm text-foreground [color-scheme:dark]"
        >
          {RECIPE_CHOICES.map((c) => (
            <option key={c.id} value={c.id}>
              {c.label}
            </option>
          ))}
        </select>
        <button id="runner-run" type="button" disabled={busy} onClick={() => void run()} className="rounded bg-primary px-3 py-1 text-sm text-primary-foreground disabled:opacity-50">
          Run recipe
        </button>
        <button id="runner-import" type="button" disabled={busy} onClick={() => void importSubtitles()} className="rounded border border-border px-3 py-1 text-sm disabled:opacity-50">
          Import with subtitles
        </button>
      </div>
      <p id="runner-outcome" role="status" className="text-sm text-muted-foreground">
        {outcome}
      </p>
      <ul id="runner-transcripts" className="flex flex-col gap-2">
        {rows.map((t) => {
          const progress = isTerminalStatus(t.status) ? null : describePipelineProgress(t);
          return (
            <li key={t.id} data-id={t.id} data-status={t.status} className="rounded border border-border bg-card p-3 text-sm">
              <div className="flex items-center gap-2">
                <AudioFormatBadge filepath={t.sourceFilePath ?? t.filename} size="sm" />
                <span className="font-medium">{t.filename}</span>
                <span className="ml-auto font-mono text-xs">{t.status}</span>
              </div>
              {progress ? (
                <div className="mt-1 text-xs text-muted-foreground">
                  {progress.phaseLetter} · {progress.phaseTitle} · {progress.percent}% · {progress.headline}
                  {progress.chunkLine ? ` · ${progress.chunkLine}` : ""}
                </div>
              ) : null}
              <div className="mt-1 text-xs text-muted-foreground">
                {t.wordCountFinal ?? 0} words{t.errorMessage ? ` · ${t.errorMessage}` : ""}
                {transcriptMetaLine(t) ? ` · ${transcriptMetaLine(t)}` : ""}
              </div>
              {t.fullText ? <p className="mt-1 line-clamp-2 text-xs">{t.fullText}</p> : null}
            </li>
          );
        })}
      </ul>
    </section>
  );
}
