import { AlertTriangle, CheckCircle2, Clock, Loader2, XCircle } from "lucide-react";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "@/shared/ui";
import { StoredError } from "../StoredError";
import { readinessPercent, type GateFailure, type GateView } from "./readinessGate";

export interface ReadinessDialogProps {
  view: GateView;
  onOpenAnyway: () => void;
  onRetryPeaks: () => void;
  onCancel: () => void;
  onOpenSettings: () => void;
}

const buttonClass = "rounded border border-border px-3 py-1.5 text-sm hover:bg-muted";

function Item({ done, label }: { done: boolean; label: string }) {
  return (
    <li className="flex items-center gap-2 text-sm" data-done={done}>
      {done ? (
        <CheckCircle2 className="h-4 w-4 text-green-500" aria-label="ready" />
      ) : (
        <Clock className="h-4 w-4 text-yellow-500" aria-label="pending" />
      )}
      <span>{label}</span>
    </li>
  );
}

/** A transcript whose processing failed: the reason and the way back, never a wait. */
function FailureView({
  filename,
  failure,
  onOpenAnyway,
  onCancel,
  onOpenSettings,
}: { filename: string; failure: GateFailure } & Omit<ReadinessDialogProps, "view" | "onRetryPeaks">) {
  return (
    <>
      <div className="flex items-center gap-2">
        <XCircle className="h-5 w-5 text-red-400" aria-hidden />
        <DialogTitle className="flex-1 text-base">This transcript could not be processed</DialogTitle>
        <span className="max-w-[140px] truncate text-xs text-muted-foreground" title={filename}>
          {filename}
        </span>
      </div>
      <DialogDescription className="mt-2">
        {failure.canOpen
          ? `Processing of “${filename}” stopped with an error. You can still open what there is.`
          : `Processing of “${filename}” stopped with an error; there is nothing to proofread.`}
      </DialogDescription>
      <StoredError className="mt-3 text-sm" error={failure.error} onOpenSettings={onOpenSettings} />
      <div className="mt-5 flex justify-end gap-2">
        {failure.canOpen && (
          <button type="button" className={buttonClass} onClick={onOpenAnyway}>
            Open anyway
          </button>
        )}
        <button type="button" className={buttonClass} onClick={onCancel} autoFocus>
          Back to list
        </button>
      </div>
    </>
  );
}

/** "Preparing transcript for proofreading…": what is ready, what is pending, and the way out. */
export function ReadinessDialog({ view, onOpenAnyway, onRetryPeaks, onCancel, onOpenSettings }: ReadinessDialogProps) {
  const r = view.readiness;
  if (!view.open || !r) return null;
  const percent = readinessPercent(r);
  const filename = r.transcript.filename;
  return (
    <Dialog open onOpenChange={(open) => !open && onCancel()}>
      <DialogContent
        className="max-w-lg p-5"
        onEscapeKeyDown={() => onCancel()}
        overlayProps={{ "data-testid": "readiness-backdrop", className: "bg-black/70" }}
      >
        {view.failure ? (
          <FailureView
            filename={filename}
            failure={view.failure}
            onOpenAnyway={onOpenAnyway}
            onCancel={onCancel}
            onOpenSettings={onOpenSettings}
          />
        ) : (
          <>
            <div className="flex items-center gap-2">
              <Loader2 className="h-5 w-5 animate-spin text-primary" aria-hidden />
              <DialogTitle className="flex-1 text-base">Preparing transcript for proofreading…</DialogTitle>
              <span className="max-w-[140px] truncate text-xs text-muted-foreground" title={filename}>
                {filename}
              </span>
            </div>
            <DialogDescription className="mt-2">
              {"We are making sure the base text, waveform, and" +
                (r.isTRM ? " per-channel TRM data " : " audio waveform ") +
                "are ready before opening the proofreader."}
            </DialogDescription>
            <ul className="mt-4 space-y-1.5" aria-label="Readiness checklist">
              <Item done={r.hasText} label="Transcript text" />
              <Item done={r.hasWaveformPeaks} label="Waveform peaks" />
              {r.isTRM && <Item done={r.hasChannelData} label={"Per\u2011channel TRM splits & peaks"} />}
            </ul>
            <div className="mt-4">
              <div className="flex justify-between text-xs text-muted-foreground">
                <span>Overall readiness</span>
                <span>{percent}%</span>
              </div>
              <div className="mt-1 h-2 overflow-hidden rounded bg-muted">
                <div
                  className="h-full bg-green-500 transition-[width] duration-500"
                  style={{ width: `${percent}%` }}
                  role="progressbar"
                  aria-valuenow={percent}
                  aria-valuemin={0}
                  aria-valuemax={100}
                />
              </div>
            </div>
            {view.activityLog.length > 0 && (
              <div className="mt-4">
                <div className="text-xs text-muted-foreground">Activity (this screen)</div>
                <pre className="mt-1 max-h-28 overflow-auto rounded bg-black/40 p-2 font-mono text-[11px] whitespace-pre-wrap">
                  {view.activityLog.join("\n")}
                </pre>
              </div>
            )}
            <p className="mt-4 flex gap-2 text-xs text-yellow-300/90">
              <AlertTriangle className="h-4 w-4 shrink-0" aria-hidden />
              <span>
                {view.slowNote
                  ? `${view.slowNote} Open anyway to read/edit text.`
                  : "Preparing usually finishes automatically. If it stays here, use \"Open anyway\" — the proofreader can build waveforms on open."}
              </span>
            </p>
            <div className="mt-5 flex justify-end gap-2">
              <button type="button" className={buttonClass} onClick={onOpenAnyway}>
                Open anyway
              </button>
              {(!r.hasWaveformPeaks || (r.isTRM && !r.hasChannelData)) && (
                <button type="button" className={buttonClass} onClick={onRetryPeaks}>
                  Retry peaks
                </button>
              )}
              <button type="button" className="rounded px-3 py-1.5 text-sm text-muted-foreground hover:bg-muted" onClick={onCancel}>
                Cancel
              </button>
            </div>
          </>
        )}
      </DialogContent>
    </Dialog>
  );
}
