// The proofreader's tools sheet: notes and playback options, audio problems and channel
// boosting, the source file's metadata, structure, text cleanup, usage and the administrator's
// tabs. Tabs whose views are not part of this page come in as slots.
import { X } from "lucide-react";
import { type ReactNode, useState } from "react";
import { AudioTab, type AudioTabProps } from "./AudioTab";
import { DebugTab, NO_REFERENCE, type DebugCompareInput, type ReferenceState } from "./DebugTab";
import { SessionTab, type SessionTabProps } from "./SessionTab";
import { effectiveTab, type SidePanelTab, visibleTabs } from "./sidePanelTabs";

export type { SidePanelTab } from "./sidePanelTabs";
export type { DebugCompareInput } from "./DebugTab";

export interface ProofreaderSidePanelProps extends SessionTabProps, Omit<AudioTabProps, "trmHint"> {
  open: boolean;
  tab: SidePanelTab;
  admin: boolean;
  filename: string | null;
  onOpenChange: (open: boolean) => void;
  onTabChange: (tab: SidePanelTab) => void;
  fileUrl: string | null;
  /** What the Debug tab compares with a reference text; without it the tab shows its slot. */
  compare?: DebugCompareInput;
  slots?: Partial<Record<"trmHint" | "trmInfo" | "structure" | "textTools" | "telemetry" | "waveform" | "debug", ReactNode>>;
  /** The Debug tab drawn by the page (which reads the words only while the tab shows), with the
   *  sheet's reference state. Used when `compare` is absent. */
  renderDebug?: (reference: ReferenceState, onReferenceChange: DebugReferenceChange) => ReactNode;
}

type DebugReferenceChange = (update: (cur: ReferenceState) => ReferenceState) => void;

export function ProofreaderSidePanel(props: ProofreaderSidePanelProps) {
  // The loaded reference outlives the sheet's closing and a change of tab.
  const [reference, setReference] = useState<ReferenceState>(NO_REFERENCE);
  if (!props.open) return null;
  const tab = effectiveTab(props.tab, props.admin);
  const name = props.filename ?? "";
  const slots = props.slots ?? {};

  return (
    <>
      <div
        className="fixed inset-x-0 bottom-0 z-40 bg-black/30"
        style={{ top: "var(--app-navbar-height, 0px)" }}
        aria-label="Close tools panel"
        onClick={() => props.onOpenChange(false)}
      />
      {/* Above the matter drawer's tab (level 58), which would otherwise cover the first tab. */}
      <div
        role="dialog"
        aria-modal="false"
        aria-label="Proofreader tools"
        className="fixed inset-x-0 z-[60] border-b border-border bg-card text-card-foreground shadow-xl"
        style={{ top: "var(--app-navbar-height, 0px)" }}
      >
        <div className="flex items-center gap-1 border-b border-border px-3">
          {visibleTabs(props.admin).map((t) => (
            <button
              key={t.id}
              type="button"
              className={`px-3 py-2 text-sm ${t.id === tab ? "border-b-2 border-primary font-medium" : "text-muted-foreground"}`}
              onClick={() => props.onTabChange(t.id)}
            >
              {t.label}
            </button>
          ))}
          <div className="flex-1" />
          <span className="truncate text-xs text-muted-foreground" title={name}>
            {name.length > 18 ? `${name.slice(0, 18)}…` : name}
          </span>
          <button type="button" className="rounded p-1 hover:bg-muted" aria-label="Close" onClick={() => props.onOpenChange(false)}>
            <X className="size-4" />
          </button>
        </div>
        <div className="overflow-y-auto p-4" style={{ maxHeight: "min(72vh, 560px)" }}>
          {tab === "session" && <SessionTab {...props} />}
          {tab === "channels" && <AudioTab {...props} trmHint={slots.trmHint} />}
          {tab === "file" &&
            ((props.fileUrl ?? "").toLowerCase().endsWith(".trm") ? (
              (slots.trmInfo ?? null)
            ) : (
              <p className="text-sm text-muted-foreground">TRM metadata is only available for .trm sources.</p>
            ))}
          {tab === "structure" &&
            (slots.structure ?? <p className="text-sm text-muted-foreground">No suggested speaker splits for this transcript.</p>)}
          {tab === "textTools" && slots.textTools}
          {tab === "telemetry" && slots.telemetry}
          {tab === "waveform" && slots.waveform}
          {tab === "debug" &&
            (props.compare ? (
              <DebugTab compare={props.compare} fileUrl={props.fileUrl} reference={reference} onReferenceChange={setReference} />
            ) : (
              (props.renderDebug?.(reference, setReference) ?? slots.debug)
            ))}
        </div>
      </div>
    </>
  );
}
