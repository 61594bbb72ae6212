// The proofreader's tools sheet: notes and playback options, audio problems and channel
// boosting, the source file's metadata, structure, text cleanup and usage. Tabs whose views are
// not part of this page come in as slots.
import { Loader2, X } from "lucide-react";
import { type ReactNode, useState } from "react";
import type { ChannelConfigEntry } from "../state/reviewData";

export type SidePanelTab = "session" | "channels" | "file" | "structure" | "textTools" | "telemetry" | "waveform" | "debug";

const TABS: Array<{ id: SidePanelTab; label: string; admin?: boolean }> = [
  { id: "session", label: "Session" },
  { id: "channels", label: "Audio" },
  { id: "file", label: "TRM" },
  { id: "structure", label: "Structure" },
  { id: "textTools", label: "Text cleanup" },
  { id: "telemetry", label: "Telemetry" },
  { id: "waveform", label: "Peaks (admin)", admin: true },
  { id: "debug", label: "Debug", admin: true },
];

export const visibleTabs = (admin: boolean) => TABS.filter((t) => admin || !t.admin);

/** The tab to show: an admin tab falls back to "session" once admin mode is off. */
export const effectiveTab = (tab: SidePanelTab, admin: boolean): SidePanelTab =>
  !admin && (tab === "waveform" || tab === "debug") ? "session" : tab;

/** The volume field while typing: empty is 100, a number is rounded, anything else ignored. */
export function volumeFieldInput(text: string, current: number): number {
  if (text.trim() === "") return 100;
  const n = Number(text);
  return Number.isFinite(n) ? Math.round(n) : current;
}

/** The volume field on leaving it: within 100–1000. */
export const volumeFieldCommit = (value: number) => (!Number.isFinite(value) || value < 100 ? 100 : Math.min(1000, value));

/** The reference text next to the audio: its last extension replaced by ".debug.txt". */
export function conventionReferencePath(primary: string | null | undefined): string | null {
  if (!primary) return null;
  const slash = primary.lastIndexOf("/");
  const dot = primary.lastIndexOf(".");
  return `${dot > slash ? primary.slice(0, dot) : primary}.debug.txt`;
}

export interface ProofreaderSidePanelProps {
  open: boolean;
  tab: SidePanelTab;
  admin: boolean;
  filename: string | null;
  onOpenChange: (open: boolean) => void;
  onTabChange: (tab: SidePanelTab) => void;
  notes: string;
  onNotesChange: (text: string) => void;
  linkWaveform: boolean;
  onLinkWaveformChange: (on: boolean) => void;
  doubleSpace: boolean;
  onDoubleSpaceChange: (on: boolean) => void;
  fileUrl: string | null;
  channelConfig: ChannelConfigEntry[];
  hasBoostSource: boolean;
  promptAfterVolumeSave: boolean;
  onPromptAfterVolumeSaveChange: (on: boolean) => void;
  audioError: string | null;
  onRetryAudio: () => void;
  waveformError: string | null;
  onRetryWaveform: () => void;
  boost: { channel: number; percent: number; busy: boolean; error: string | null };
  onBoostChange: (patch: { channel?: number; percent?: number }) => void;
  onBoost: () => void;
  slots?: Partial<Record<"trmHint" | "trmInfo" | "structure" | "textTools" | "telemetry" | "waveform" | "debug", ReactNode>>;
}

export function ProofreaderSidePanel(props: ProofreaderSidePanelProps) {
  const [volumeText, setVolumeText] = useState<string | null>(null);
  if (!props.open) return null;
  const tab = effectiveTab(props.tab, props.admin);
  const name = props.filename ?? "";
  const slots = props.slots ?? {};
  const check = (label: string, help: string, value: boolean, set: (on: boolean) => void) => (
    <label className="flex items-start gap-2 text-sm">
      <input type="checkbox" className="mt-1" checked={value} onChange={(e) => set(e.target.checked)} />
      <span>
        {label}
        <span className="block text-xs text-muted-foreground">{help}</span>
      </span>
    </label>
  );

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
          {tab === "session" && (
            <div className="space-y-4">
              <label className="block text-sm font-medium">
                Session notes (yours)
                <textarea
                  className="mt-1 block w-full rounded border border-border bg-background p-2 text-sm font-normal"
                  rows={4}
                  placeholder="Key points, issues to follow up, or a short hand-off for the next reviewer…"
                  value={props.notes}
                  onChange={(e) => props.onNotesChange(e.target.value)}
                />
              </label>
              <p className="text-xs text-muted-foreground">
                Saved with this transcript. The AI-generated court summary lives in the Matter panel on the left.
              </p>
              {check(
                "Link waveform zoom to visible transcript",
                "The overview bracket under the audio bar follows the time range you are reading on screen (with a little padding). Turn off to keep a fixed zoom while scrolling.",
                props.linkWaveform,
                props.onLinkWaveformChange,
              )}
              {check(
                "Double-tap Space for play/pause while editing",
                "Speaker segments always use double-tap Space (~380ms) to toggle playback (same audio as the control bar); the second Space is not inserted. This checkbox only affects legacy edit surfaces.",
                props.doubleSpace,
                props.onDoubleSpaceChange,
              )}
            </div>
          )}
          {tab === "channels" && (
            <div className="space-y-4 text-sm">
              {slots.trmHint}
              {props.channelConfig.length > 0 &&
                check(
                  "Prompt re-transcribe after volume save",
                  "After a channel volume change is saved from the header sliders, show the re-transcribe hint or modal.",
                  props.promptAfterVolumeSave,
                  props.onPromptAfterVolumeSaveChange,
                )}
              {props.audioError && (
                <div className="rounded border border-amber-500/40 bg-amber-500/10 p-3">
                  <p>{props.audioError}</p>
                  <button type="button" className="mt-2 rounded border border-border px-2 py-1" onClick={props.onRetryAudio}>
                    Rebuild TRM / retry audio
                  </button>
                </div>
              )}
              {props.waveformError && (
                <div className="rounded border border-amber-500/40 bg-amber-500/10 p-3">
                  <p className="font-medium">Waveform issue</p>
                  <p>{props.waveformError}</p>
                  <p className="text-xs text-muted-foreground">Text editing still works even if waveform/peaks are unavailable.</p>
                  <button type="button" className="mt-2 rounded border border-border px-2 py-1" onClick={props.onRetryWaveform}>
                    Retry waveform
                  </button>
                </div>
              )}
              {props.channelConfig.length > 0 && props.hasBoostSource ? (
                <section className="space-y-2">
                  <h3 className="font-medium">Re-transcribe quiet channel</h3>
                  <p className="text-xs text-muted-foreground">
                    When a channel is too quiet, boost volume and re-run WhisperX on that track; transcript for that channel is replaced.
                  </p>
                  <div className="flex items-center gap-2">
                    <label className="flex items-center gap-1">
                      Channel
                      <select
                        className="rounded border border-border bg-background px-1 py-0.5"
                        value={props.boost.channel}
                        disabled={props.boost.busy}
                        onChange={(e) => props.onBoostChange({ channel: Number(e.target.value) })}
                      >
                        {props.channelConfig.map((e) => (
                          <option key={e.index} value={e.index}>
                            {e.label?.trim() ? e.label : `Channel ${e.index + 1}`}
                          </option>
                        ))}
                      </select>
                    </label>
                    <label className="flex items-center gap-1">
                      Volume
                      <input
                        type="number"
                        min={100}
                        max={1000}
                        step={1}
                        className="w-20 rounded border border-border bg-background px-1 py-0.5"
                        title="100% = no change. 100–1000% = louder."
                        disabled={props.boost.busy}
                        value={volumeText ?? String(props.boost.percent)}
                        onChange={(e) => {
                          setVolumeText(e.target.value);
                          props.onBoostChange({ percent: volumeFieldInput(e.target.value, props.boost.percent) });
                        }}
                        onBlur={() => {
                          setVolumeText(null);
                          props.onBoostChange({ percent: volumeFieldCommit(props.boost.percent) });
                        }}
                      />
                      %
                    </label>
                    <button
                      type="button"
                      className="flex items-center gap-1 rounded border border-border px-2 py-1"
                      disabled={props.boost.busy}
                      onClick={props.onBoost}
                    >
                      {props.boost.busy ? (
                        <>
                          <Loader2 className="size-3 animate-spin" /> Transcribing…
                        </>
                      ) : (
                        "Boost & re-transcribe"
                      )}
                    </button>
                  </div>
                  {props.boost.error && <p className="text-red-400">{props.boost.error}</p>}
                </section>
              ) : (
                <p className="text-muted-foreground">No multi-channel paths configured for boost re-transcribe.</p>
              )}
            </div>
          )}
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
          {tab === "debug" && slots.debug}
        </div>
      </div>
    </>
  );
}
