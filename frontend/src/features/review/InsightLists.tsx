// The three lists of the insights drawer. An entry seeks to half a second before its moment;
// checkpoints and selections can be deleted.
import { Trash2 } from "lucide-react";
import { formatDurationShort } from "@/domain/words/wordDiagnostics";
import type { InsightCheckpoint, InsightSelection, OvertalkRegion } from "./InsightsDrawer";

const STATUS_COLOURS: Record<string, string> = {
  completed: "bg-emerald-500/20 text-emerald-300",
  processing: "bg-amber-500/20 text-amber-300",
  error: "bg-red-500/20 text-red-300",
};

function Badge({ count, colour }: { count: number; colour: string }) {
  return <span className={`ml-2 rounded-full px-2 text-xs ${colour}`}>{count}</span>;
}

/** Shown while the entry is hovered or the button has the focus. */
function DeleteButton({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <button type="button" title={label} aria-label={label} className="opacity-0 group-hover:opacity-100 focus:opacity-100" onClick={onClick}>
      <Trash2 className="size-3.5" />
    </button>
  );
}

interface ListProps<T> {
  items: readonly T[];
  at: (t: number) => string;
  seekTo: (t: number) => void;
}

export function CheckpointList({ items: checkpoints, at, seekTo, onChange }: ListProps<InsightCheckpoint> & { onChange: (next: InsightCheckpoint[]) => void }) {
  return (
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
              <DeleteButton label="Delete checkpoint" onClick={() => onChange(checkpoints.filter((c) => c.id !== cp.id))} />
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

export function SelectionList({ items: selections, at, seekTo, onChange }: ListProps<InsightSelection> & { onChange: (next: InsightSelection[]) => void }) {
  return (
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
                <DeleteButton label="Delete selection" onClick={() => onChange(selections.filter((x) => x.id !== s.id))} />
              </div>
              {s.transcribedText && <p className="mt-1 rounded bg-black/20 p-1 text-xs">{s.transcribedText}</p>}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

export function OvertalkList({ items: regions, at, seekTo }: ListProps<OvertalkRegion>) {
  return (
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
  );
}
