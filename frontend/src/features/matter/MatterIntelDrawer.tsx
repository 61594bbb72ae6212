import { useRef, type ReactNode } from "react";
import { Briefcase, Gavel, Loader2, MapPin, RefreshCw, Scale, Search, Sparkles, User, X } from "lucide-react";
import { cn } from "@/shared/lib/cn";
import { MATTER_TAB_RIGHT_VAR, usePublishedLength } from "@/shared/layout/usePublishedLength";
import { researchSearchUrl } from "./config";
import { MatterFieldEditor } from "./MatterFieldEditor";
import { useMatterIntel } from "./MatterIntelProvider";
import { describeSyncSummary, formatClock, formatSyncTime } from "./syncText";

const KNOWN_SPEAKERS_SHOWN = 6;

// Edits that fail to store are not reported: the field keeps the new value until the metadata
// is read again.
const quietly = (p: Promise<void>) => void p.catch(() => undefined);

function Card({ icon, title, aside, children }: { icon: ReactNode; title: string; aside?: ReactNode; children: ReactNode }) {
  return (
    <section className="rounded-lg border border-border bg-background/40 p-3">
      <h3 className="mb-2 flex items-center gap-1.5 text-sm font-semibold">
        {icon}
        <span>{title}</span>
        {aside}
      </h3>
      <div className="space-y-2 text-sm">{children}</div>
    </section>
  );
}

function Chips({ items, empty }: { items: readonly string[]; empty: string }) {
  if (items.length === 0) return <p className="text-xs text-muted-foreground">{empty}</p>;
  return (
    <ul className="flex flex-wrap gap-1.5">
      {items.map((item, i) => (
        <li key={`${i}:${item}`} className="rounded-full border border-border bg-muted/60 px-2 py-0.5 text-xs">
          {item}
        </li>
      ))}
    </ul>
  );
}

/** The slide-out panel at the left edge with the facts of the open matter. */
export function MatterIntelDrawer() {
  return useMatterIntel().transcript ? <MatterDrawer /> : null;
}

// Mounted with its tab, so the tab's published edge is measured once it exists.
function MatterDrawer() {
  const m = useMatterIntel();
  const tab = useRef<HTMLButtonElement>(null);
  usePublishedLength(tab, MATTER_TAB_RIGHT_VAR, (box) => box.right);
  const { transcript, fields, syncState, open } = m;
  if (!transcript) return null;

  const busy = m.analysisPhase === "summary" || m.analysisPhase === "saving";
  const search = [fields.court, fields.judge, fields.matter, fields.prosecutor, fields.defence].filter((s) => s !== "").join(" ");
  const issues = syncState.lastSummary?.errors ?? [];
  const source = transcript.sourceFilePath || transcript.fileUrl || transcript.filename || "";
  const ai = fields.ai;
  const title = fields.matter || transcript.filename || "Untitled transcript";
  const start = transcript.scheduledStartAt ? new Date(transcript.scheduledStartAt) : null;
  const speakers = fields.knownSpeakers;
  const generatedAt = ai?.generatedAt ? new Date(ai.generatedAt) : null;

  return (
    <div
      className="pointer-events-none fixed left-0 z-[58]"
      style={{ top: "calc(var(--app-navbar-height, 0px) + 16px)" }}
      data-testid="matter-drawer"
    >
      <button
        ref={tab}
        type="button"
        aria-expanded={open}
        onClick={m.toggle}
        className={cn(
          "pointer-events-auto flex items-center gap-1.5 rounded-r-full border border-l-0 border-border px-3 py-1.5 text-sm shadow-md",
          open ? "bg-sky-900/80 text-sky-100" : "bg-card text-card-foreground hover:bg-muted",
        )}
      >
        {busy ? <Loader2 className="size-4 animate-spin" aria-hidden /> : <Scale className="size-4" aria-hidden />}
        <span className="hidden sm:inline">{open ? "Hide matter" : "Matter"}</span>
      </button>

      <aside
        aria-label="Matter details"
        aria-hidden={!open}
        inert={!open}
        className={cn(
          "mt-2 overflow-y-auto rounded-r-xl border border-l-0 border-border bg-card p-4 text-card-foreground shadow-xl transition-all duration-300",
          open ? "pointer-events-auto translate-x-0 opacity-100" : "pointer-events-none -translate-x-full opacity-0",
        )}
        style={{ width: "min(92vw, 380px)", maxHeight: "calc(100vh - var(--app-navbar-height, 0px) - 48px)" }}
      >
        <header className="mb-3 flex items-start justify-between gap-2">
          <div className="min-w-0">
            <p className="text-[11px] tracking-wide text-muted-foreground uppercase">Matter details</p>
            <h2 className="truncate text-base font-semibold" title={title}>
              {title}
            </h2>
            <p className="text-xs text-muted-foreground">
              {[
                transcript.status,
                start && !Number.isNaN(start.getTime()) ? `Start ${start.toLocaleString()}` : null,
                typeof transcript.duration === "number" && Number.isFinite(transcript.duration) ? formatClock(transcript.duration) : null,
              ]
                .filter(Boolean)
                .join(" · ")}
            </p>
          </div>
          <button type="button" aria-label="Close matter panel" onClick={m.toggle} className="rounded p-1 hover:bg-muted">
            <X className="size-4" aria-hidden />
          </button>
        </header>

        <div className="mb-3 flex flex-wrap gap-2">
          <button
            type="button"
            disabled={busy}
            onClick={() => void m.runAnalysis(true)}
            className="flex items-center gap-1.5 rounded-full border border-border px-3 py-1 text-xs hover:bg-muted disabled:opacity-50"
          >
            {busy ? <Loader2 className="size-3.5 animate-spin" aria-hidden /> : <RefreshCw className="size-3.5" aria-hidden />}
            {busy ? "Analysing…" : "Re-analyse"}
          </button>
          {search ? (
            // A plain link: the shell hands new-window links to the system browser (http(s)
            // only), never into the app's own view.
            <a
              href={researchSearchUrl(search)}
              target="_blank"
              rel="noopener noreferrer"
              className="flex items-center gap-1.5 rounded-full border border-border px-3 py-1 text-xs hover:bg-muted"
            >
              <Search className="size-3.5" aria-hidden />
              Research search
            </a>
          ) : (
            <button type="button" disabled className="flex items-center gap-1.5 rounded-full border border-border px-3 py-1 text-xs opacity-50">
              <Search className="size-3.5" aria-hidden />
              Research search
            </button>
          )}
        </div>

        {m.analysisError && (
          <p role="alert" className="mb-3 rounded-md border border-amber-500/40 bg-amber-500/10 px-3 py-2 text-xs text-amber-300">
            {m.analysisError}
          </p>
        )}
        {ai && (ai.summaryError || ai.entitiesError) && (
          <p className="mb-3 text-xs break-words text-amber-300" data-testid="matter-call-errors">
            {ai.summaryError ? `Summary: ${ai.summaryError}` : ""}
            {ai.summaryError && ai.entitiesError ? " · " : ""}
            {ai.entitiesError ? `Entities: ${ai.entitiesError}` : ""}
          </p>
        )}

        <div className="space-y-3">
          <Card icon={<Gavel className="size-4" aria-hidden />} title="Court & judicial officer">
            <MatterFieldEditor
              label="Court"
              placeholder="e.g. District Court of Queensland"
              value={fields.court}
              suggested={ai?.courtSuggested}
              onApplySuggested={() => quietly(m.applySuggestedCourt())}
              onSave={(t) => quietly(m.setCourt(t))}
            />
            <MatterFieldEditor
              label="Judge"
              placeholder="e.g. Smith J"
              value={fields.judge}
              suggested={ai?.judgeSuggested}
              onApplySuggested={() => quietly(m.applySuggestedJudge())}
              onSave={(t) => quietly(m.setJudge(t))}
            />
            <MatterFieldEditor
              label="Matter / listing"
              placeholder="Matter title or defendant"
              value={fields.matter}
              suggested={ai?.matterSuggested}
              onApplySuggested={() => quietly(m.applySuggestedMatter())}
              onSave={(t) => quietly(m.setMatter(t))}
            />
          </Card>

          <Card
            icon={<Sparkles className="size-4" aria-hidden />}
            title="Matter summary (AI)"
            aside={
              generatedAt && !Number.isNaN(generatedAt.getTime()) ? (
                <span className="text-xs font-normal text-muted-foreground">· {generatedAt.toLocaleString()}</span>
              ) : null
            }
          >
            {ai?.summary ? (
              <p className="whitespace-pre-line break-words" data-testid="matter-summary">
                {ai.summary}
              </p>
            ) : (
              <p className="text-xs text-muted-foreground">
                {busy ? "Generating summary…" : "Summary will appear once transcript text is loaded."}
              </p>
            )}
          </Card>

          <Card icon={<User className="size-4" aria-hidden />} title="Names">
            <Chips items={Array.isArray(ai?.names) ? ai!.names! : []} empty="No names extracted yet." />
          </Card>
          <Card icon={<MapPin className="size-4" aria-hidden />} title="Locations">
            <Chips items={Array.isArray(ai?.locations) ? ai!.locations! : []} empty="No locations extracted yet." />
          </Card>

          <Card icon={<Briefcase className="size-4" aria-hidden />} title="Parties">
            <MatterFieldEditor
              label="Prosecutor / Crown"
              placeholder="e.g. Ms Lee, Crown Prosecutor"
              value={fields.prosecutor}
              suggested={ai?.prosecutorSuggested}
              onApplySuggested={() => quietly(m.applySuggestedProsecutor())}
              onSave={(t) => quietly(m.setProsecutor(t))}
            />
            <MatterFieldEditor
              label="Defence"
              placeholder="e.g. Mr Patel of counsel"
              value={fields.defence}
              suggested={ai?.defenceSuggested}
              onApplySuggested={() => quietly(m.applySuggestedDefence())}
              onSave={(t) => quietly(m.setDefence(t))}
            />
            {speakers.length > 0 && (
              <p className="text-xs text-muted-foreground" title={speakers.join(", ")}>
                Known speakers: {speakers.slice(0, KNOWN_SPEAKERS_SHOWN).join(", ")}
                {speakers.length > KNOWN_SPEAKERS_SHOWN ? "…" : ""}
              </p>
            )}
          </Card>

          <Card icon={null} title="Cloud sync">
            <p className={cn("text-xs", issues.length > 0 ? "text-amber-300" : "text-muted-foreground")} data-testid="matter-sync-status">
              {syncState.syncing ? syncState.label || "Syncing…" : describeSyncSummary(syncState)}
            </p>
            <p className="text-xs text-muted-foreground" data-testid="matter-sync-time">
              {issues.length > 0 ? `${issues.length} sync issue(s)` : formatSyncTime(syncState.lastSummary?.at)}
            </p>
          </Card>

          <p className="truncate text-xs text-muted-foreground" title={source}>
            Source: {source || "Unknown"}
          </p>
        </div>
      </aside>
    </div>
  );
}
