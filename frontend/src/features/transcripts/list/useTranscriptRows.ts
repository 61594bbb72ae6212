import { useCallback, useEffect, useRef, useState } from "react";
import type { DesktopApi } from "@/api/desktopApi";
import type { TranscriptSummary } from "@/api/records";

export const LIST_REFRESH_MS = 3000;

/** The last list each native connection answered with: coming back to the page shows it at once
 *  while the first refresh (one small call when nothing changed) checks it. */
const lastLists = new WeakMap<object, { rows: TranscriptSummary[]; version: string | null }>();

/**
 * The loaded list and its refresh. Each load sends the store version of the rows it holds, so a
 * refresh of an unchanged store is one small call and keeps the same rows (no render); only
 * the listed fields travel, never word lists or texts.
 *
 * A silent refresh is skipped while a load is under way; a load asked for by an action (after a
 * delete or an import) runs as soon as the one under way ends.
 */
export function useTranscriptRows(api: Pick<DesktopApi, "getTranscriptList">, setErrorText: (text: string | null) => void) {
  const [rows, setRows] = useState<TranscriptSummary[]>(() => lastLists.get(api)?.rows ?? []);
  const [loading, setLoading] = useState(() => !lastLists.has(api));
  const version = useRef<string | null>(lastLists.get(api)?.version ?? null);
  const pending = useRef<Promise<void> | null>(null);
  const again = useRef(false);
  const mounted = useRef(true);
  const setError = useRef(setErrorText);
  setError.current = setErrorText;

  const loadOnce = useCallback(async () => {
    try {
      const reply = await api.getTranscriptList(version.current);
      if (!mounted.current) return;
      if (reply && Array.isArray(reply.transcripts)) {
        version.current = typeof reply.version === "string" ? reply.version : null;
        setRows(reply.transcripts);
        lastLists.set(api, { rows: reply.transcripts, version: version.current });
      }
      setError.current(null);
    } catch (error) {
      if (!mounted.current) return;
      console.error("Failed to load transcripts:", error);
      setError.current("Failed to load transcripts");
    }
  }, [api]);

  const load = useCallback(
    (silent: boolean): Promise<void> => {
      if (pending.current) {
        if (!silent) again.current = true;
        return pending.current;
      }
      const run = (async () => {
        do {
          again.current = false;
          await loadOnce();
        } while (again.current && mounted.current);
      })().finally(() => {
        pending.current = null;
      });
      pending.current = run;
      return run;
    },
    [loadOnce],
  );

  useEffect(() => {
    mounted.current = true;
    void load(false).finally(() => {
      if (mounted.current) setLoading(false);
    });
    const timer = setInterval(() => void load(true), LIST_REFRESH_MS);
    return () => {
      mounted.current = false;
      clearInterval(timer);
    };
  }, [load]);

  /** Loads again now (after an action), whatever the version. */
  const reload = useCallback(() => {
    version.current = null;
    return load(false);
  }, [load]);

  return { rows, loading, reload };
}
