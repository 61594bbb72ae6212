import { Loader2, MoreHorizontal } from "lucide-react";
import { Component, memo, type ReactNode } from "react";
import {
  describePipelineProgress,
  isTerminalStatus,
  pipelineStatusBadge,
  transcriptMetaLine,
} from "@/domain/pipelineProgress/pipelineProgress";
import { plainError } from "@/domain/storedError/storedError";
import { cn } from "@/shared/lib/cn";
import { AudioFormatBadge } from "@/features/runner";
import { StoredError } from "../StoredError";
import { aiUsageCell, sourceAudioPath, wordsCell, type ListRow } from "./listModel";

export type RowAction = "copy-id" | "copy-text" | "qa" | "fixture" | "delete";

export interface TranscriptRowProps {
  row: ListRow;
  preparing: boolean;
  menuOpen: boolean;
  qaBusy: boolean;
  fixtureBusy: boolean;
  /** The highest job percentage seen for the transcript. */
  jobPercent: number | undefined;
  debug: { log: readonly string[] } | null;
  onOpen: () => void;
  onOpenSettings: () => void;
  onToggleMenu: () => void;
  onAction: (action: RowAction) => void;
}

// One formatter for every row: the web view builds a new one for each toLocaleString call, which
// made a list of a few hundred rows take seconds to draw.
let createdFormat: Intl.DateTimeFormat | null = null;

function createdText(createdAt: unknown): string {
  const t = typeof createdAt === "string" ? Date.parse(createdAt) : NaN;
  if (Number.isNaN(t)) return String(createdAt ?? "");
  createdFormat ??= new Intl.DateTimeFormat(undefined, {
    year: "numeric",
    month: "numeric",
    day: "numeric",
    hour: "numeric",
    minute: "2-digit",
    second: "2-digit",
  });
  return createdFormat.format(t);
}

function StatusLabel({ row, jobPercent }: { row: ListRow; jobPercent: number | undefined }) {
  const status = typeof row.status === "string" ? row.status : "";
  if (status === "COMPLETED") return <span className="rounded-full bg-green-500/20 px-2 py-0.5 text-xs text-green-400">Ready</span>;
  if (status === "ERROR") return <span className="rounded-full bg-red-500/20 px-2 py-0.5 text-xs text-red-400">Error</span>;
  if (isTerminalStatus(status)) {
    return <span className="rounded-full bg-yellow-500/20 px-2 py-0.5 text-xs text-yellow-300">{status}</span>;
  }
  // A listen-only import has nothing running and nothing to wait for.
  if (status === "AUDIO_ONLY") {
    return <span className="rounded-full bg-muted px-2 py-0.5 text-xs whitespace-nowrap text-muted-foreground">Listen only</span>;
  }
  const badge = pipelineStatusBadge(row);
  const progress = describePipelineProgress(row, jobPercent);
  return (
    <span
      className="inline-flex items-center gap-1 rounded-full bg-yellow-500/20 px-2 py-0.5 text-xs whitespace-nowrap text-yellow-300 tabular-nums"
      title={badge ? `Phase ${badge.phaseLetter} of 3 · ${badge.phaseTitle}` : undefined}
    >
      <Loader2 className="h-3 w-3 animate-spin" aria-hidden />
      {`${badge?.phaseTitle ?? status} · ${progress.percent}%`}
    </span>
  );
}

const MENU: ReadonlyArray<[RowAction, string]> = [
  ["copy-id", "Copy transcript ID"],
  ["copy-text", "Copy text"],
  ["qa", "View Q&A"],
  ["fixture", "Export web preview fixture…"],
  ["delete", "Delete"],
];

function RowMenu({ qaBusy, fixtureBusy, onAction }: Pick<TranscriptRowProps, "qaBusy" | "fixtureBusy" | "onAction">) {
  return (
    <div role="menu" className="absolute top-full right-0 z-20 mt-1 w-56 rounded-md border border-border bg-popover py-1 text-sm shadow-lg">
      {MENU.map(([action, label]) => {
        const busy = (action === "qa" && qaBusy) || (action === "fixture" && fixtureBusy);
        return (
          <button
            key={action}
            type="button"
            role="menuitem"
            disabled={busy}
            className={cn(
              "flex w-full items-center gap-2 px-3 py-1.5 text-left hover:bg-muted disabled:opacity-60",
              action === "delete" && "text-red-400",
            )}
            onClick={() => onAction(action)}
          >
            {busy && <Loader2 className="h-3.5 w-3.5 animate-spin" aria-hidden />}
            {busy ? (action === "qa" ? "Q&A…" : "Exporting fixture…") : label}
          </button>
        );
      })}
    </div>
  );
}

function DebugRow({ row, jobPercent, log }: { row: ListRow; jobPercent: number | undefined; log: readonly string[] }) {
  const p = describePipelineProgress(row, jobPercent);
  return (
    <tr className="border-b border-border/50 bg-muted/20" data-testid={`debug-row-${row.id}`}>
      <td colSpan={7} className="px-4 py-2 text-xs">
        <div className="text-[10px] tracking-wide text-muted-foreground uppercase">Pipeline debug</div>
        <div className="flex justify-between">
          <span>{p.headline}</span>
          <span>{p.percent}%</span>
        </div>
        <div className="mt-1 h-1 overflow-hidden rounded bg-muted">
          <div className="h-full bg-yellow-400 transition-[width] duration-500" style={{ width: `${p.percent}%` }} />
        </div>
        <div className="mt-1 flex flex-wrap gap-x-3">
          {p.encodeLine && <span className="text-amber-400">{p.encodeLine}</span>}
          {p.trmLine && <span className="text-cyan-400">{p.trmLine}</span>}
          {p.chunkLine && <span>{p.chunkLine}</span>}
        </div>
        {log.length > 0 && (
          <pre
            aria-label="Pipeline activity log"
            className="mt-1 max-h-20 overflow-auto rounded bg-black/40 p-1.5 font-mono text-[10px] whitespace-pre-wrap"
          >
            {log.join("\n")}
          </pre>
        )}
      </td>
    </tr>
  );
}

function TranscriptRowView(props: TranscriptRowProps) {
  const { row, preparing, menuOpen, onOpen, onToggleMenu } = props;
  const meta = transcriptMetaLine(row);
  const source = sourceAudioPath(row);
  return (
    <>
      <tr className="border-b border-border/50 hover:bg-muted/30" data-testid={`row-${row.id}`}>
        <td className="px-4 py-2">
          <button type="button" className="text-left font-medium hover:underline" onClick={onOpen}>
            {row.filename}
          </button>
          {meta && <div className="text-xs text-muted-foreground">{meta}</div>}
          {row.status === "ERROR" && (
            <StoredError className="mt-0.5 max-w-md text-xs" error={plainError(row.errorMessage)} onOpenSettings={props.onOpenSettings} />
          )}
          {row.rowProblem && (
            <div className="text-xs text-red-400" role="note">
              Some stored values could not be read ({row.rowProblem.replace(/^Stored values of an unexpected type: /, "")})
            </div>
          )}
        </td>
        <td className="px-4 py-2">{source && <AudioFormatBadge filepath={source} size="sm" />}</td>
        <td className="px-4 py-2 text-sm whitespace-nowrap text-muted-foreground">{createdText(row.createdAt)}</td>
        <td className="px-4 py-2">
          <StatusLabel row={row} jobPercent={props.jobPercent} />
        </td>
        <td className="px-4 py-2 text-sm">{wordsCell(row)}</td>
        <td className="px-4 py-2 text-sm whitespace-nowrap text-muted-foreground" title="Tracked ASR/LLM usage (when reported by steps)">
          {aiUsageCell(row)}
        </td>
        <td className="px-4 py-2">
          <div className="relative flex items-center gap-1">
            <button
              type="button"
              className="rounded bg-primary px-3 py-1 text-xs text-primary-foreground disabled:opacity-60"
              disabled={preparing}
              onClick={onOpen}
            >
              {preparing ? "Preparing…" : "Open"}
            </button>
            <button
              type="button"
              aria-label="More"
              aria-haspopup="menu"
              aria-expanded={menuOpen}
              className="rounded p-1 hover:bg-muted"
              onClick={onToggleMenu}
            >
              <MoreHorizontal className="h-4 w-4" />
            </button>
            {menuOpen && <RowMenu qaBusy={props.qaBusy} fixtureBusy={props.fixtureBusy} onAction={props.onAction} />}
          </div>
        </td>
      </tr>
      {props.debug && !isTerminalStatus(row.status) && <DebugRow row={row} jobPercent={props.jobPercent} log={props.debug.log} />}
    </>
  );
}

const sameRow = (a: ListRow, b: ListRow) => {
  const keys = Object.keys(a) as Array<keyof ListRow>;
  return keys.length === Object.keys(b).length && keys.every((k) => a[k] === b[k]);
};

/** A row is drawn again only when what it shows changed: each refresh that finds the store
 *  changed brings new row objects for every transcript, though usually only one of them differs.
 *  Its handlers act on the row's id through stable callbacks, so they are not compared. */
export const TranscriptRow = memo(
  TranscriptRowView,
  (a, b) =>
    sameRow(a.row, b.row) &&
    a.preparing === b.preparing &&
    a.menuOpen === b.menuOpen &&
    a.qaBusy === b.qaBusy &&
    a.fixtureBusy === b.fixtureBusy &&
    a.jobPercent === b.jobPercent &&
    (a.debug === b.debug || (!!a.debug && !!b.debug && a.debug.log === b.debug.log)),
);

/** One row whose stored data cannot be shown must not take the table with it. */
export class RowBoundary extends Component<{ id: string; filename: unknown; children: ReactNode }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  componentDidCatch(error: unknown) {
    console.error(`Transcript ${this.props.id} could not be shown:`, error);
  }
  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <tr className="border-b border-border/50" data-testid={`row-${this.props.id}`}>
        <td colSpan={7} className="px-4 py-2 text-sm text-red-400">
          {String(this.props.filename ?? this.props.id)}: this transcript's stored data could not be shown.
        </td>
      </tr>
    );
  }
}
