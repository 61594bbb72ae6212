import { errorText as failureText } from "@qeb/pipeline/errors";
import { ArrowDownWideNarrow, ArrowUpNarrowWide, ChevronDown, Filter, Loader2, Plus, Search } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { useDesktopApi } from "@/api/NativeContext";
import { onRunEnded } from "@/services/runner/interruptedRuns";
import { SAMPLE_AUDIO_FILE, SAMPLE_TRANSCRIPT_ID } from "@/domain/browserSample/browserSample";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "@/shared/ui";
import type { JobSnapshot } from "@/api/records";
import { ProcessingChooser } from "../chooser/ProcessingChooser";
import { useImportServices } from "../chooser/importServices";
import { runListProcessingChoice } from "../chooser/processingChoice";
import { ReadinessDialog } from "../gate/ReadinessDialog";
import { CLOSED_GATE, ReadinessGate, type GateTranscript, type GateView } from "../gate/readinessGate";
import { copyTextToClipboard } from "./clipboard";
import { localClock, nextDebugState, type DebugState } from "./debugLog";
import {
  bestText,
  countRows,
  jobTimingEvent,
  mergeJobPercent,
  SORT_OPTIONS,
  STATUS_FILTER_OPTIONS,
  visibleRows,
  type SortKey,
  type SortOrder,
} from "./listModel";
import { useListServices } from "./listServices";
import { RowBoundary, TranscriptRow, type RowAction } from "./TranscriptRow";
import { useTranscriptRows } from "./useTranscriptRows";

const NO_LINES: readonly string[] = [];
/** Where the AI service token is entered. */
const TOKEN_SETTINGS_PATH = "/settings/user";
const FIRST_DRAWN_ROWS = 40;

function downloadJson(value: unknown, fileName: string) {
  const blob = new Blob([JSON.stringify(value, null, 2)], { type: "application/json" });
  const url = URL.createObjectURL(blob);
  const a = document.createElement("a");
  a.href = url;
  a.download = fileName;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

/** A native select drawn in the page's theme (the web view's own look ignores dark colours). */
function Select({
  label,
  value,
  onChange,
  options,
}: {
  label: string;
  value: string;
  onChange: (value: string) => void;
  options: ReadonlyArray<readonly [string, string]>;
}) {
  return (
    <span className="relative">
      <select
        aria-label={label}
        value={value}
        onChange={(e) => onChange(e.target.value)}
        className="appearance-none rounded-md border border-border bg-card py-2 pr-8 pl-3 text-sm text-foreground"
        style={{ colorScheme: "dark" }}
      >
        {options.map(([v, text]) => (
          <option key={v} value={v}>
            {text}
          </option>
        ))}
      </select>
      <ChevronDown className="pointer-events-none absolute top-1/2 right-2 h-4 w-4 -translate-y-1/2 text-muted-foreground" aria-hidden />
    </span>
  );
}

function Counter({ dot, value, label }: { dot: string; value: number; label: string }) {
  return (
    <span className="flex items-center gap-1.5 text-sm">
      <span className={`h-2 w-2 rounded-full ${dot}`} aria-hidden />
      <span className="font-semibold">{value}</span>
      <span className="text-muted-foreground">{label}</span>
    </span>
  );
}

/** The start page: every local transcript, its format, status and pipeline phase, words and AI
 *  usage; search, filter and sort; the way into imports, recipes and the sample transcript. */
export function TranscriptsList() {
  const api = useDesktopApi();
  const services = useImportServices();
  const listServices = useListServices();
  const navigate = useNavigate();
  const [errorText, setErrorText] = useState<string | null>(null);
  const { rows, loading, reload } = useTranscriptRows(api, setErrorText);
  const [searchText, setSearchText] = useState("");
  const [sortKey, setSortKey] = useState<SortKey>("date");
  const [sortOrder, setSortOrder] = useState<SortOrder>("desc");
  const [statusFilter, setStatusFilter] = useState("all");
  const [chooserOpen, setChooserOpen] = useState(false);
  const [openMenuId, setOpenMenuId] = useState<string | null>(null);
  const [qaBusyId, setQaBusyId] = useState<string | null>(null);
  const [qaText, setQaText] = useState<string | null>(null);
  const [fixtureBusyId, setFixtureBusyId] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<{ id: string; filename: string } | null>(null);
  const [debugEnabled, setDebugEnabled] = useState(false);
  const [debug, setDebug] = useState<DebugState>({ log: {}, fingerprint: {}, jobPercent: {} });
  const [gateView, setGateView] = useState<GateView>(CLOSED_GATE);

  const rowsRef = useRef(rows);
  rowsRef.current = rows;
  const navigateRef = useRef(navigate);
  navigateRef.current = navigate;

  const gate = useMemo(
    () =>
      new ReadinessGate({
        api,
        navigate: (path) => void navigateRef.current(path),
        loadedRow: (id) => rowsRef.current.find((r) => r.id === id) as GateTranscript | undefined,
        setErrorText: (text) => setErrorText(text),
        onChange: setGateView,
      }),
    [api],
  );
  useEffect(() => () => gate.dispose(), [gate]);

  // Debug setting: at mount and whenever the window gains focus.
  useEffect(() => {
    const read = () =>
      api.getUserSettings().then(
        (s) => setDebugEnabled(Boolean(s?.debugConsole)),
        () => setDebugEnabled(false),
      );
    void read();
    window.addEventListener("focus", read);
    return () => window.removeEventListener("focus", read);
  }, [api]);

  // Job progress: percentages for the debug rows, and the timing log of ended jobs.
  useEffect(() => {
    let gone = false;
    let stop: (() => void) | null = null;
    api
      .listenJobProgress((job: JobSnapshot) => {
        if (!job || !job.transcriptId) return;
        setDebug((d) => {
          const jobPercent = mergeJobPercent(d.jobPercent, job);
          return jobPercent === d.jobPercent ? d : { ...d, jobPercent };
        });
        const event = jobTimingEvent(job, Date.now());
        if (event) void api.appendTranscriptTimingEvent(job.transcriptId, event);
      })
      .then(
        (off) => {
          if (gone) off();
          else stop = off;
        },
        () => {},
      );
    return () => {
      gone = true;
      stop?.();
    };
  }, [api]);

  // A run that ends shows its final state at once, not at the next refresh.
  useEffect(() => onRunEnded(() => void reload()), [reload]);

  // The debug log follows the list, the job percentages and the setting.
  useEffect(() => {
    setDebug((d) => nextDebugState(d, rows, debugEnabled, localClock()));
  }, [rows, debug.jobPercent, debugEnabled]);

  // The first cloud sync: whenever the list is (or becomes) empty after loading.
  const isEmpty = !loading && rows.length === 0;
  useEffect(() => {
    if (!isEmpty) return;
    let current = true;
    listServices.runCloudSync({ force: false }).then(
      (result) => {
        if (current && result?.ran) void reload();
      },
      (error) => console.warn("[TranscriptsList] initial cloud sync failed", error),
    );
    return () => {
      current = false;
    };
  }, [isEmpty, listServices, reload]);

  // "trigger-upload" opens the chooser like the button does.
  useEffect(() => {
    const open = () => setChooserOpen(true);
    window.addEventListener("trigger-upload", open);
    return () => window.removeEventListener("trigger-upload", open);
  }, []);

  // A click anywhere outside an open row menu closes it.
  useEffect(() => {
    if (openMenuId === null) return;
    const close = (e: MouseEvent) => {
      if (!(e.target instanceof Element) || !e.target.closest(`[data-testid="row-${CSS.escape(openMenuId)}"]`)) setOpenMenuId(null);
    };
    document.addEventListener("mousedown", close);
    return () => document.removeEventListener("mousedown", close);
  }, [openMenuId]);

  const counts = useMemo(() => countRows(rows), [rows]);
  const shown = useMemo(
    () => visibleRows(rows, searchText, statusFilter, sortKey, sortOrder),
    [rows, searchText, statusFilter, sortKey, sortOrder],
  );

  // The first screenful is drawn at once and the rest one frame later, so a long archive shows
  // its newest rows without waiting for every row's layout.
  const [drawAll, setDrawAll] = useState(false);
  useEffect(() => {
    if (drawAll || shown.length <= FIRST_DRAWN_ROWS) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => (timer = setTimeout(() => setDrawAll(true), 0)));
    return () => {
      cancelAnimationFrame(frame);
      if (timer !== undefined) clearTimeout(timer);
    };
  }, [drawAll, shown.length]);
  const drawn = drawAll ? shown : shown.slice(0, FIRST_DRAWN_ROWS);

  const onAction = useCallback(
    async (id: string, filename: string, action: RowAction) => {
      switch (action) {
        case "copy-id":
          try {
            await copyTextToClipboard(id);
          } catch (error) {
            console.error("Copy transcript id failed", error);
            setErrorText("Could not copy transcript ID to the clipboard");
          }
          setOpenMenuId(null);
          return;
        case "copy-text": {
          setOpenMenuId(null);
          // The list holds no texts: the row is read when it is needed.
          const t = await api.getTranscript(id).catch(() => null);
          await copyTextToClipboard(bestText(t)).catch(() => {});
          return;
        }
        case "qa": {
          const t = await api.getTranscript(id).catch(() => null);
          const text = bestText(t);
          if (text === "") return;
          setQaBusyId(id);
          try {
            const formatted = await listServices.formatAsQa(text, { transcriptId: id });
            setQaText(formatted);
            setErrorText(null);
          } catch (error) {
            console.error("Q&A format failed:", error);
            setErrorText(failureText(error) || "Q&A formatting failed");
          } finally {
            setQaBusyId(null);
            setOpenMenuId(null);
          }
          return;
        }
        case "fixture":
          setFixtureBusyId(id);
          try {
            const transcript = await api.getTranscript(id);
            if (!transcript) {
              setErrorText("Could not load transcript for export");
            } else {
              const [waveformPeaks, audioChunks] = await Promise.all([
                api.getWaveformPeaks(id).catch(() => null),
                api.getAudioChunks(id).catch(() => []),
              ]);
              downloadJson(
                { schemaVersion: 1, exportedAt: new Date().toISOString(), transcript, waveformPeaks, audioChunks },
                `qeb-web-preview-${id}.json`,
              );
              console.info(
                "[qeb:dev] Web preview fixture saved. Load it in the development web server's preview page to show this transcript without the desktop program.",
              );
            }
          } catch (error) {
            console.error("Export web preview fixture failed", error);
            setErrorText("Export web preview fixture failed");
          } finally {
            setFixtureBusyId(null);
            setOpenMenuId(null);
          }
          return;
        case "delete":
          // A reviewed transcript is gone for good once deleted: ask first.
          setOpenMenuId(null);
          setDeleting({ id, filename });
          return;
      }
    },
    [api, listServices],
  );

  const deleteTranscript = useCallback(
    async (id: string) => {
      try {
        await api.deleteTranscript(id);
        void reload();
      } catch (error) {
        console.error("Failed to delete transcript:", error);
        setErrorText("Failed to delete transcript");
      }
    },
    [api, reload],
  );

  const openTokenSettings = useCallback(() => void navigate(TOKEN_SETTINGS_PATH), [navigate]);

  const filtering = searchText !== "" || statusFilter !== "all";

  return (
    <div className="space-y-6" data-page="transcripts">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div>
          <h1 className="text-3xl font-bold">Transcripts</h1>
          <p className="text-muted-foreground">Manage and process your audio transcripts</p>
          {errorText && (
            <p className="mt-1 text-sm text-red-400" role="alert">
              {errorText}
            </p>
          )}
        </div>
        <div className="flex flex-wrap items-center gap-4">
          <div className="flex items-center gap-4 rounded-lg border border-border px-3 py-2" aria-label="Counters">
            <Counter dot="bg-gray-400" value={counts.total} label="Total" />
            <Counter dot="bg-green-500" value={counts.done} label="Done" />
            {/* Pulses only while something runs: an animation repaints the page on every frame. */}
            <Counter dot={counts.working > 0 ? "bg-yellow-400 animate-pulse" : "bg-yellow-400"} value={counts.working} label="Working" />
            <Counter dot="bg-red-500" value={counts.errors} label="Errors" />
          </div>
          <button
            type="button"
            className="flex items-center gap-1.5 rounded-md bg-primary px-3 py-2 text-sm text-primary-foreground"
            onClick={() => setChooserOpen(true)}
          >
            <Plus className="h-4 w-4" /> Upload Files
          </button>
          <button type="button" className="rounded-md border border-border px-3 py-2 text-sm" onClick={() => void navigate("/recipes")}>
            Manage recipes
          </button>
          <button
            type="button"
            className="rounded-md border border-border px-3 py-2 text-sm"
            title={`Embedded 5s demo with four-channel peaks (no database). Plays the bundled ${SAMPLE_AUDIO_FILE} so the proofreader can be tried without importing audio.`}
            onClick={() => void navigate(`/transcripts/${SAMPLE_TRANSCRIPT_ID}`)}
          >
            Proofreader sample
          </button>
        </div>
      </div>

      <div className="flex flex-wrap items-center gap-3">
        <div className="relative min-w-[240px] flex-1">
          <Search className="absolute top-1/2 left-2.5 h-4 w-4 -translate-y-1/2 text-muted-foreground" aria-hidden />
          <input
            type="search"
            value={searchText}
            onChange={(e) => setSearchText(e.target.value)}
            placeholder="Search transcripts..."
            className="w-full rounded-md border border-border bg-background py-2 pr-3 pl-8 text-sm"
          />
        </div>
        <Filter className="h-4 w-4 text-muted-foreground" aria-hidden />
        <Select label="Status filter" value={statusFilter} onChange={setStatusFilter} options={STATUS_FILTER_OPTIONS} />
        <Select label="Sort by" value={sortKey} onChange={(v) => setSortKey(v as SortKey)} options={SORT_OPTIONS} />
        <button
          type="button"
          aria-label={sortOrder === "asc" ? "Ascending" : "Descending"}
          className="flex h-9 w-9 items-center justify-center rounded-md border border-border"
          onClick={() => setSortOrder((o) => (o === "asc" ? "desc" : "asc"))}
        >
          {sortOrder === "asc" ? <ArrowUpNarrowWide className="h-4 w-4" /> : <ArrowDownWideNarrow className="h-4 w-4" />}
        </button>
      </div>

      {loading && rows.length === 0 ? (
        <div className="flex flex-col items-center justify-center gap-2 py-16 text-muted-foreground">
          <Loader2 className="h-6 w-6 animate-spin" aria-hidden />
          Loading transcripts...
        </div>
      ) : shown.length === 0 ? (
        <div className="py-16 text-center">
          <p className="text-lg font-medium">{filtering ? "No transcripts match your filters" : "No transcripts yet"}</p>
          <p className="text-sm text-muted-foreground">
            {filtering ? "Try adjusting your search or filters" : "Upload your first audio file to get started"}
          </p>
        </div>
      ) : (
        <div className="overflow-x-auto rounded-lg border border-border">
          <table className="w-full text-left">
            <thead className="border-b border-border bg-muted/40 text-xs text-muted-foreground uppercase">
              <tr>
                {["Filename", "Source audio", "Created", "Status", "Words", "AI (USD / tok)", "Actions"].map((h) => (
                  <th key={h} className="px-4 py-2 font-medium">
                    {h}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {drawn.map((row) => (
                <RowBoundary key={row.id} id={row.id} filename={row.filename}>
                  <TranscriptRow
                    row={row}
                    preparing={gateView.preparingId === row.id}
                    menuOpen={openMenuId === row.id}
                    qaBusy={qaBusyId === row.id}
                    fixtureBusy={fixtureBusyId === row.id}
                    jobPercent={debug.jobPercent[row.id]}
                    debug={debugEnabled ? { log: debug.log[row.id] ?? NO_LINES } : null}
                    onOpen={() => void gate.open(row.id)}
                    onOpenSettings={openTokenSettings}
                    onToggleMenu={() => setOpenMenuId((m) => (m === row.id ? null : row.id))}
                    onAction={(action) => void onAction(row.id, row.filename, action)}
                  />
                </RowBoundary>
              ))}
            </tbody>
          </table>
        </div>
      )}

      <ProcessingChooser
        isOpen={chooserOpen}
        onClose={() => setChooserOpen(false)}
        onSelect={(choiceId, options) => {
          setChooserOpen(false);
          void runListProcessingChoice(choiceId, options, { api, services, setErrorText, reloadList: () => void reload() });
        }}
      />
      <ReadinessDialog
        view={gateView}
        onOpenAnyway={() => gate.openAnyway()}
        onRetryPeaks={() => gate.retryPeaks()}
        onCancel={() => gate.cancel()}
        onOpenSettings={() => {
          gate.cancel();
          openTokenSettings();
        }}
      />
      {deleting && (
        <ConfirmDelete
          filename={deleting.filename}
          onCancel={() => setDeleting(null)}
          onConfirm={() => {
            const { id } = deleting;
            setDeleting(null);
            void deleteTranscript(id);
          }}
        />
      )}
      {qaText !== null && <QaDialog text={qaText} onClose={() => setQaText(null)} />}
    </div>
  );
}

function ConfirmDelete({ filename, onCancel, onConfirm }: { filename: string; onCancel: () => void; onConfirm: () => void }) {
  return (
    <Dialog open onOpenChange={(open) => !open && onCancel()}>
      <DialogContent className="max-w-md p-5" overlayProps={{ "data-testid": "delete-backdrop", className: "bg-black/70" }}>
        <DialogTitle className="text-base">Delete “{filename}”?</DialogTitle>
        <DialogDescription className="mt-2">
          The transcript, its words, review marks and stored waveforms are removed from this computer. This cannot be undone.
        </DialogDescription>
        <div className="mt-5 flex justify-end gap-2">
          <button type="button" className="rounded border border-border px-3 py-1.5 text-sm hover:bg-muted" onClick={onCancel} autoFocus>
            Cancel
          </button>
          <button type="button" className="rounded bg-red-600 px-3 py-1.5 text-sm text-white hover:bg-red-500" onClick={onConfirm}>
            Delete
          </button>
        </div>
      </DialogContent>
    </Dialog>
  );
}

function QaDialog({ text, onClose }: { text: string; onClose: () => void }) {
  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent
        className="max-w-3xl p-4"
        aria-describedby={undefined}
        overlayProps={{ "data-testid": "qa-backdrop", className: "bg-black/70" }}
      >
        <div className="flex items-center justify-between">
          <DialogTitle>Q&A format</DialogTitle>
          <button type="button" aria-label="Close Q&A" className="px-2 text-xl" onClick={onClose}>
            ×
          </button>
        </div>
        <textarea
          readOnly
          spellCheck={false}
          value={text}
          aria-label="Q&A text"
          className="mt-3 min-h-[300px] w-full rounded border border-border bg-background p-2 font-mono text-sm"
        />
        <div className="mt-3 flex justify-end">
          <button type="button" className="rounded border border-border px-3 py-1.5 text-sm" onClick={onClose}>
            Close
          </button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
