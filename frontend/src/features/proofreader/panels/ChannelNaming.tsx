// Naming the recorder's channels before proofreading, and the offers to re-transcribe a channel
// after its volume was changed a lot.
import { useEffect, useState } from "react";
import { createPortal } from "react-dom";
import type { ChannelConfigEntry } from "../state/reviewData";

export interface ChannelNamingGateProps {
  open: boolean;
  channels: readonly ChannelConfigEntry[];
  onApply: (next: ChannelConfigEntry[]) => void;
  onSkip: () => void;
}

/** Covers the transcript only: the playback bar above stays usable. */
export function ChannelNamingGate({ open, channels, onApply, onSkip }: ChannelNamingGateProps) {
  const [labels, setLabels] = useState(() => channels.map((c) => c.label ?? ""));
  // Refilled when the channels really change, not when the page hands over an equal new list
  // (that would wipe what the reviewer is typing).
  const channelsKey = channels.map((c) => `${c.index}\u0000${c.label ?? ""}`).join("\u0001");
  useEffect(() => setLabels(channels.map((c) => c.label ?? "")), [channelsKey]);
  if (!open || channels.length === 0) return null;
  const ready = channels.every((_, i) => (labels[i] ?? "").trim() !== "");
  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-labelledby="channel-gate-title"
      className="fixed inset-x-0 bottom-0 z-[35] overflow-y-auto bg-black/65 p-6"
      style={{ top: "var(--proofreader-sticky-height, 5rem)" }}
    >
      <div className="mx-auto max-w-lg rounded-lg border border-border bg-card p-5 shadow-xl">
        <h2 id="channel-gate-title" className="text-lg font-semibold">
          Name each channel
        </h2>
        <p className="mt-1 text-sm text-muted-foreground">
          Match each recorder track to a person or role. You can still use play/pause and the waveform in the bar above. This only blocks the transcript until you continue.
        </p>
        <div className="mt-4 space-y-3">
          {channels.map((c, i) => (
            <label key={c.index} className="block text-sm">
              <span className="text-xs text-muted-foreground">Channel {c.index + 1}</span>
              <input
                type="text"
                autoComplete="off"
                className="mt-1 w-full rounded border border-border bg-background px-2 py-1"
                placeholder={`e.g. Prosecutor, Witness ${c.index + 1}`}
                value={labels[i] ?? ""}
                onChange={(e) => setLabels((prev) => prev.map((l, j) => (j === i ? e.target.value : l)))}
              />
            </label>
          ))}
        </div>
        <div className="mt-5 flex justify-end gap-2">
          <button type="button" className="rounded border border-border px-3 py-1 text-sm" onClick={onSkip}>
            Skip for now
          </button>
          <button
            type="button"
            disabled={!ready}
            className="rounded bg-sky-600 px-3 py-1 text-sm text-white disabled:opacity-50"
            onClick={() => onApply(channels.map((c, i) => ({ ...c, label: (labels[i] ?? "").trim() || c.label })))}
          >
            Continue proofreading
          </button>
        </div>
      </div>
    </div>
  );
}

export interface VolumeNoticeView {
  channelLabel: string;
  gainPercent: number;
  deltaPercent: number;
}

export function VolumeChangePrompt({ notice, onJustListening, onRetranscribe }: { notice: VolumeNoticeView | null; onJustListening: () => void; onRetranscribe: () => void }) {
  if (!notice) return null;
  return createPortal(
    <div role="dialog" aria-modal="true" aria-labelledby="volume-prompt-title" className="fixed inset-0 z-[10070] flex items-center justify-center bg-black/65 p-4">
      <div className="w-full max-w-md rounded-lg border border-border bg-card p-5 shadow-xl">
        <h2 id="volume-prompt-title" className="font-semibold">
          Volume changed a lot
        </h2>
        <p className="mt-2 text-sm">
          {notice.channelLabel} changed by {Math.round(notice.deltaPercent)}%. Current gain is {Math.round(notice.gainPercent)}%.
        </p>
        <p className="mt-1 text-sm text-muted-foreground">Want to re-transcribe this bit with the updated channel volume?</p>
        <div className="mt-4 flex justify-end gap-2">
          <button type="button" className="rounded border border-border px-3 py-1 text-sm" onClick={onJustListening}>
            Just listening
          </button>
          <button type="button" className="rounded bg-sky-600 px-3 py-1 text-sm text-white" onClick={onRetranscribe}>
            Retranscribe
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}

export function VolumeChangeNote({ notice, onDismiss, onRetranscribe }: { notice: VolumeNoticeView | null; onDismiss: () => void; onRetranscribe: () => void }) {
  if (!notice) return null;
  return (
    <div role="status" className="fixed right-4 z-[110] w-80 rounded-lg border border-border bg-card p-3 text-sm shadow-xl" style={{ top: "7rem" }}>
      <p className="font-medium">Volume saved for {notice.channelLabel}</p>
      <p className="mt-1 text-muted-foreground">You can retranscribe this bit with {Math.round(notice.gainPercent)}% gain.</p>
      <div className="mt-2 flex justify-end gap-2">
        <button type="button" className="rounded border border-border px-2 py-1" onClick={onDismiss}>
          Just listening
        </button>
        <button type="button" className="rounded bg-sky-600 px-2 py-1 text-white" onClick={onRetranscribe}>
          Retranscribe
        </button>
      </div>
    </div>
  );
}
