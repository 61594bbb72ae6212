// The telemetry tab: audio length, AI cost, step times and the timing stream of one transcript,
// all derived from the record on display. Stored texts are shown as text.
import type { Transcript } from "@/api/records";
import { deriveUsage } from "./aiUsage";

const SHOWN_SOURCES = 12;
const SHOWN_EVENTS = 40;

function Tile({ caption, value }: { caption: string; value: string }) {
  return (
    <div className="rounded border border-border p-2">
      <p className="text-xs text-muted-foreground">{caption}</p>
      <p className="font-mono text-sm">{value}</p>
    </div>
  );
}

export function AiUsagePanel({ transcript }: { transcript: Partial<Transcript> }) {
  const u = deriveUsage(transcript as Record<string, unknown>);
  const duration = transcript.duration;
  const p = u.provenance;
  const stages = Object.entries(u.costByStage);
  return (
    <div className="space-y-4 text-sm" data-ai-usage="">
      <div className="grid grid-cols-2 gap-2 sm:grid-cols-4">
        <Tile caption="Audio" value={typeof duration === "number" && Number.isFinite(duration) ? `${Math.round(duration)}s` : "—"} />
        <Tile caption="AI total" value={u.totalAiCostUsd ? `$${u.totalAiCostUsd.toFixed(4)}` : "—"} />
        <Tile caption="Step wall" value={`${u.stepWallSec.toFixed(1)}s`} />
        <Tile caption="Telemetry rows" value={String(u.timingRows.length)} />
      </div>
      {p && (
        <section className="rounded border border-border p-2" data-provenance="">
          <h3 className="mb-1 text-xs font-semibold text-muted-foreground">Import / recipe run</h3>
          <p>
            Pipeline: {p.executedRecipeName} ({p.executedRecipeId})
            {p.customRecipe && <span className="ml-2 rounded bg-secondary px-1 text-[10px]">custom</span>}
          </p>
          {p.requestedRecipeId && p.requestedRecipeId !== p.executedRecipeId && <p>Requested recipe id: {p.requestedRecipeId}</p>}
          <p>
            Sources: {p.totalSourceFiles} file(s), {p.trmFileCount} .trm — {new Date(p.startedAt).toLocaleString()}
          </p>
          <ul className="mt-1 list-disc pl-5 text-xs">
            {p.sourceFiles.slice(0, SHOWN_SOURCES).map((f, i) => (
              <li key={i} title={f.path}>
                {f.fileName || f.path}
              </li>
            ))}
            {p.sourceFiles.length > SHOWN_SOURCES && <li>…and {p.sourceFiles.length - SHOWN_SOURCES} more</li>}
          </ul>
          {p.joinHint && <p className="mt-1 rounded border border-amber-500/40 bg-amber-500/10 p-1 text-xs">{p.joinHint}</p>}
        </section>
      )}
      <section>
        <h3 className="mb-1 text-xs font-semibold text-muted-foreground">Cost by stage</h3>
        {stages.length === 0 ? (
          <p className="text-muted-foreground">No usage events yet.</p>
        ) : (
          stages.map(([stage, cost]) => (
            <p key={stage} className="flex justify-between" data-stage={stage}>
              <span>{stage}</span>
              <span className="font-mono">${cost.toFixed(4)}</span>
            </p>
          ))
        )}
      </section>
      <section>
        <h3 className="mb-1 text-xs font-semibold text-muted-foreground">Recipe steps (relative time)</h3>
        {u.stepRows.length === 0 ? (
          <p className="text-muted-foreground">No step results.</p>
        ) : (
          u.stepRows.map((row, i) => (
            <div key={i} className="mb-1" data-step="">
              <p className="flex justify-between text-xs">
                <span>{row.stepName || row.stepId}</span>
                <span className="font-mono">{((row.executionTime ?? 0) / 1000).toFixed(2)}s</span>
              </p>
              <div className="h-1.5 rounded bg-muted">
                <div className={`h-1.5 rounded ${row.success === false ? "bg-red-500" : "bg-sky-500"}`} style={{ width: `${u.barPercent(row)}%` }} />
              </div>
            </div>
          ))
        )}
      </section>
      <section>
        <h3 className="mb-1 text-xs font-semibold text-muted-foreground">Timing stream (jobs / milestones)</h3>
        {u.timingRows.length === 0 ? (
          <p className="text-muted-foreground">No `timingEventsJson` rows yet.</p>
        ) : (
          <div className="max-h-64 overflow-auto rounded bg-black/20 p-2 font-mono text-[10px]">
            {u.timingRows.slice(-SHOWN_EVENTS).map((e, i) => (
              <p key={i} className="break-all" data-timing-row="">
                {JSON.stringify(e)}
              </p>
            ))}
          </div>
        )}
      </section>
    </div>
  );
}
