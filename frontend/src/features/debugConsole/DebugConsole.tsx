import { useEffect, useRef, useState } from "react";
import { Activity, Bug, Copy, Trash2 } from "lucide-react";
import { copyText } from "@/shared/lib/copyText";
import { useDesktopApi, useNative } from "@/api/NativeContext";
import { useShortcut } from "@/shared/keyboard/keymap";
import { useLogs } from "./LogProvider";
import { DEBUG_LOG_EXPORT_LINES, levelColour, logSide } from "./logFormat";

const COPIED_MS = 2000;

/** The in-page console: Cmd/Ctrl+D toggles it, also while typing (it types nothing). */
export function DebugConsole() {
  const { logs, exportLastNLogs, clearLogs } = useLogs();
  const native = useNative();
  const api = useDesktopApi();
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [copied, setCopied] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  // Cmd/Ctrl+D types nothing, so it works also while typing.
  useShortcut("debugConsole.toggle", () => setOpen((o) => !o));

  useEffect(
    () => () => {
      if (copiedTimer.current) clearTimeout(copiedTimer.current);
    },
    [],
  );

  const runDiagnostics = async () => {
    if (!native.available) {
      console.warn("[qeb:fe] Kavri sync diagnostics: only available in the desktop app");
      return;
    }
    setBusy(true);
    try {
      const report = await api.kavriGetSyncDiagnostics();
      console.log(`[qeb:fe] kavri_get_sync_diagnostics\n${JSON.stringify(report, null, 2)}`);
    } catch (err) {
      console.error("[qeb:fe] kavri_get_sync_diagnostics failed", err);
    } finally {
      setBusy(false);
    }
  };

  const copyGist = async () => {
    try {
      await copyText(exportLastNLogs(DEBUG_LOG_EXPORT_LINES));
    } catch {
      return;
    }
    setCopied(true);
    if (copiedTimer.current) clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };

  if (!open) {
    return (
      <button
        type="button"
        title="Debug Console"
        aria-label="Debug Console"
        onClick={() => setOpen(true)}
        className="fixed right-4 bottom-4 z-50 flex h-10 w-10 items-center justify-center rounded-full border border-border bg-card text-muted-foreground shadow-lg hover:text-foreground"
      >
        <Bug className="h-5 w-5" />
      </button>
    );
  }

  const newestFirst = [...logs].reverse();
  return (
    <section
      aria-label="Debug Console"
      data-debug-console
      className="fixed inset-x-0 bottom-0 z-50 max-h-96 overflow-y-auto border-t border-gray-600 bg-black/90 font-mono text-xs text-gray-200"
    >
      <div className="sticky top-0 flex items-center gap-2 bg-black/95 px-3 py-2">
        <span className="mr-auto font-semibold">Debug Console</span>
        <button
          type="button"
          disabled={busy}
          onClick={() => void runDiagnostics()}
          title="Write the cloud-sync and cost diagnostics from the local database to the log"
          className="flex items-center gap-1 rounded px-2 py-1 hover:bg-white/10 disabled:opacity-50"
        >
          <Activity className="h-3.5 w-3.5" />
          {busy ? "…" : "Kavri diagnostics"}
        </button>
        <button
          type="button"
          onClick={() => void copyGist()}
          title="Copy last 500 log lines for a Gist"
          className="flex items-center gap-1 rounded px-2 py-1 hover:bg-white/10"
        >
          <Copy className="h-3.5 w-3.5" />
          {copied ? "Copied" : "Copy debug gist"}
        </button>
        <button
          type="button"
          onClick={clearLogs}
          title="Clear in-memory logs"
          className="flex items-center gap-1 rounded px-2 py-1 hover:bg-white/10"
        >
          <Trash2 className="h-3.5 w-3.5" />
          Clear
        </button>
        <button
          type="button"
          aria-label="Close debug console"
          onClick={() => setOpen(false)}
          className="rounded px-2 py-1 hover:bg-white/10"
        >
          ✕
        </button>
      </div>
      <ol className="px-3 pb-2">
        {newestFirst.map((entry, i) => (
          <li key={logs.length - i} className={`break-words whitespace-pre-wrap ${levelColour(entry.level)}`}>
            <span className="text-gray-500">
              [{entry.timestamp.toLocaleTimeString()}] [{logSide(entry.message)}] [{entry.level}]
            </span>{" "}
            {entry.message}
          </li>
        ))}
      </ol>
    </section>
  );
}
