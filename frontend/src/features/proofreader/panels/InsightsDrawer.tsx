// Moments worth a second listen, in one drawer: checkpoints, selections and where channels talk
// over each other. An entry seeks to half a second before its moment.
import { Trash2, X } from "lucide-react";
import { formatDurationShort } from "@/domain/words/wordDiagnostics";
import { useAudioSyncActions } from "@/features/playback";
import type { Checkpoint, OvertalkRegion } from "../state/reviewData";

export interface InsightSelection {
  id: string;
  start: number;
  end: number;
  createdAt: number;
  status?: string;
  transcribedText?: string;
}

export interface InsightsDrawerProps {
  open: boolean;
  onToggle: () => void;
  showTrigger?: boolean;
  checkpoints: readonly Checkpoint[];
  onCheckpointsChange: (next: Checkpoint[]) => void;
  selections: readonly InsightSelection[];
  onSelectionsChange: (next: InsightSelection[]) => void;
  overtalkRegions?: readonly OvertalkRegion[];
  audioTimeToLocalTime: (t: number) => string;
}

const STATUS_COLOURS: Record<string, string> = {
  completed: "bg-emerald-500/20 text-emerald-300",
  processing: "bg-amber-500/20 text-amber-300",
  error: "bg-red-500/20 text-red-300",
};

function Badge({ count, colour }: { count: number; colour: string }) {
  return <span className={`ml-2 rounded-full px-2 text-xs ${colour}`}>{count}</span>;
}

export function InsightsDrawer(props: InsightsDrawerProps) {
  const { open, onToggle, showTrigger = true, audioTimeToLocalTime: at, overtalkRegions = [] } = props;
  const actions = useAudioSyncActions();
  const seekTo = (t: number) => actions.seek(Math.max(0, t - 0.5), "drawer");
  const checkpoints = [...props.checkpoints].sort((a, b) => a.time - b.time);
  const selections = [...props.selections].sort((a, b) => b.createdAt - a.createdAt);
  const regions = [...overtalkRegions].sort((a, b) => a.start - b.start);
  const count = checkpoints.length + selections.length + regions.length;

  return (
    <div className="pointer-events-none fixed right-4 z-[60] flex flex-col items-end gap-2" style={{ top: "calc(var(--app-navbar-height, 0px) + 16px)" }}>
      <button
        type="button"
        onClick={onToggle}
        aria-hidden={showTrigger ? undefined : true}
        tabIndex={showTrigger ? undefined : -1}
        className={`rounded-md border border-border bg-card px-3 py-1 text-sm shadow ${showTrigger ? "pointer-events-auto" : "pointer-events-none opacity-0"}`}
      >
        {open ? "Hide Insights" : "Show Insights"}
        {count > 0 && <span className="ml-2 inline-flex size-5 items-center justify-center rounded-full bg-sky-600 text-xs text-white">{count}</span>}
      </button>
      <section
        aria-label="Review Insights"
        inert={!open}
        data-insights-drawer={open ? "open" : "closed"}
        className={`w-[min(90vw,900px)] rounded-lg border border-border bg-card p-4 shadow-xl transition-all duration-300 ${open ? "pointer-events-auto translate-x-0 opacity-100" : "translate-x-[110%] opacity-0"}`}
      >
        <header className="mb-3 flex items-center">
          <h2 className="flex-1 font-semibold">Review Insights</h2>
          <button type="button" aria-label="Close" className="rounded p-1 hover:bg-secondary" onClick={onToggle}>
            <X className="size-4" />
          </button>
        </header>
        <div className="grid gap-4 md:grid-cols-2">
          <div>
            <h3 className="mb-2 text-sm font-medium">
              Checkpoints
              <Badge count={checkpoints.length} colour="bg-emerald-500/20 text-emerald-300" />
            </h3>
            {checkpoints.length === 0 ? (
              <p className="text-sm text-muted-foreground">No checkpoints yet. Use the controls to mark important moments.</p>
            ) : (
              <ul className="max-h-[400px] space-y-1 overflow-y-auto">
                {checkpoints.map((cp) => (
                  <li key={cp.id} className="group flex items-center gap-2 rounded border border-border px-2 py-1 text-sm">
                    <button type="button" className="flex-1 text-left" onClick={() => seekTo(cp.time)}>
                      <span className="font-mono">{at(cp.time)}</span> <span className="text-muted-foreground">({cp.time.toFixed(1)}s)</span>
                      {cp.note && <span className="ml-2">{cp.note}</span>}
                    </button>
                    <button
                      type="button"
                      title="Delete checkpoint"
                      aria-label="Delete checkpoint"
                      className="opacity-0 group-hover:opacity-100 focus:opacity-100"
                      onClick={() => props.onCheckpointsChange(checkpoints.filter((c) => c.id !== cp.id))}
                    >
                      <Trash2 className="size-3.5" />
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </div>
          <div>
            <h3 className="mb-2 text-sm font-medium">
              Selections & Transcriptions
              <Badge count={selections.length} colour="bg-sky-500/20 text-sky-300" />
            </h3>
            {selections.length === 0 ? (
              <p className="text-sm text-muted-foreground">No selections yet. Select regions on the waveform to transcribe or review.</p>
            ) : (
              <ul className="max-h-[400px] space-y-1 overflow-y-auto">
                {selections.map((s) => (
                  <li key={s.id} className="group rounded border border-border px-2 py-1 text-sm">
                    <div className="flex items-center gap-2">
                      <button type="button" className="flex-1 text-left" onClick={() => seekTo(s.start)}>
                        <span className="font-mono">
                          {at(s.start)} → {at(s.end)}
                        </span>{" "}
                        <span className="text-muted-foreground">Duration: {formatDurationShort(s.end - s.start)}</span>
                      </button>
                      {s.status && <span className={`rounded-full px-2 text-xs ${STATUS_COLOURS[s.status] ?? "bg-secondary"}`}>{s.status}</span>}
                      <button
                        type="button"
                        title="Delete selection"
                        aria-label="Delete selection"
                        className="opacity-0 group-hover:opacity-100 focus:opacity-100"
                        onClick={() => props.onSelectionsChange(selections.filter((x) => x.id !== s.id))}
                      >
                        <Trash2 className="size-3.5" />
                      </button>
                    </div>
                    {s.transcribedText && <p className="mt-1 rounded bg-black/20 p-1 text-xs">{s.transcribedText}</p>}
                  </li>
                ))}
              </ul>
            )}
          </div>
        </div>
        {regions.length > 0 && (
          <div className="mt-4">
            <h3 className="mb-2 text-sm font-medium">
              Potential overtalk
              <Badge count={regions.length} colour="bg-amber-500/20 text-amber-300" />
            </h3>
            <ul className="max-h-[280px] space-y-1 overflow-y-auto">
              {regions.map((r, i) => (
                <li key={i}>
                  <button type="button" className="flex w-full gap-2 rounded border border-border px-2 py-1 text-left text-sm" onClick={() => seekTo(r.start)}>
                    <span className="font-mono">
                      {at(r.start)} → {at(r.end)}
                    </span>
                    <span className="flex-1 text-muted-foreground">Channels: {r.channels.map((c) => `Ch ${c + 1}`).join(", ")}</span>
                    <span className="text-sky-400">Jump</span>
                  </button>
                </li>
              ))}
            </ul>
          </div>
        )}
      </section>
    </div>
  );
}
