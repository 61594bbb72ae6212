// Moments worth a second listen, in one drawer: checkpoints, selections and where channels talk
// over each other. An entry seeks to half a second before its moment.
import { X } from "lucide-react";
import { useAudioSyncActions } from "@/features/playback";
import { CheckpointList, OvertalkList, SelectionList } from "./InsightLists";

/** A marked moment; stored in the transcript's `checkpointsJson` as {id, time, note}. */
export interface InsightCheckpoint {
  id: string;
  time: number;
  note?: string;
}

/** Where channels talk over each other (channel indexes from 0). */
export interface OvertalkRegion {
  start: number;
  end: number;
  channels: number[];
}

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
  checkpoints: readonly InsightCheckpoint[];
  onCheckpointsChange: (next: InsightCheckpoint[]) => void;
  selections: readonly InsightSelection[];
  onSelectionsChange: (next: InsightSelection[]) => void;
  overtalkRegions?: readonly OvertalkRegion[];
  audioTimeToLocalTime: (t: number) => string;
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
          <CheckpointList items={checkpoints} at={at} seekTo={seekTo} onChange={props.onCheckpointsChange} />
          <SelectionList items={selections} at={at} seekTo={seekTo} onChange={props.onSelectionsChange} />
        </div>
        {regions.length > 0 && <OvertalkList items={regions} at={at} seekTo={seekTo} />}
      </section>
    </div>
  );
}
