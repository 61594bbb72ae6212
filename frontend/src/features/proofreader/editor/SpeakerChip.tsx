// A block's header: the speaker's name, the recorder channel, and renaming.
import { useEffect, useRef, useState } from "react";
import { channelColor } from "@/features/playback";

export interface SpeakerRenameRequest {
  newLabel: string;
  scope: "segment" | "allChannel";
}

export interface SpeakerChipProps {
  speaker: string;
  channelDotIndex: number | null;
  channelLabel: string | null;
  dominantChannelIndex: number | null;
  onSpeakerRename?: (req: SpeakerRenameRequest) => void;
  isFirst: boolean;
}

const isChannel = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v) && v >= 0;

export function SpeakerChip({ speaker, channelDotIndex, channelLabel, dominantChannelIndex, onSpeakerRename, isFirst }: SpeakerChipProps) {
  const [editing, setEditing] = useState(false);
  const [name, setName] = useState("");
  const sent = useRef(false);
  const field = useRef<HTMLInputElement | null>(null);

  const close = () => {
    setEditing(false);
    setName("");
  };
  const send = (scope: SpeakerRenameRequest["scope"]) => {
    const newLabel = name.trim();
    if (!newLabel || sent.current || !onSpeakerRename) return;
    sent.current = true;
    onSpeakerRename({ newLabel, scope });
    close();
  };

  useEffect(() => {
    if (!editing) return;
    field.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") close();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [editing]);

  const row = `flex items-start justify-between gap-2 mb-1.5 ${isFirst ? "pt-1" : "pt-2 mt-1 border-t border-gray-700/35"}`;
  const dominant = isChannel(dominantChannelIndex) ? dominantChannelIndex : null;

  if (editing) {
    return (
      <div data-proofreader-segment-header="" className={row}>
        <div className="flex min-w-0 flex-col gap-1" onMouseDown={(e) => e.stopPropagation()}>
          <input
            ref={field}
            aria-label="Rename speaker"
            value={name}
            onChange={(e) => setName(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                send("segment");
              }
            }}
            className="rounded border border-sky-700/60 bg-gray-900 px-1.5 py-0.5 text-xs text-white outline-none"
          />
          <div className="flex flex-wrap gap-1 text-[11px]">
            <button type="button" className="rounded bg-slate-800 px-1.5 py-0.5 text-white/90 hover:bg-slate-700" onClick={() => send("segment")}>
              This segment
            </button>
            <button
              type="button"
              disabled={dominant === null}
              className="rounded bg-slate-800 px-1.5 py-0.5 text-white/90 hover:bg-slate-700 disabled:opacity-40"
              onClick={() => send("allChannel")}
            >
              {dominant === null ? "All on channel" : `All on channel ${dominant + 1}`}
            </button>
            <button type="button" className="rounded px-1.5 py-0.5 text-white/60 hover:text-white" onClick={close}>
              Cancel
            </button>
          </div>
        </div>
      </div>
    );
  }

  const canRename = !!onSpeakerRename;
  const n = isChannel(channelDotIndex) ? channelDotIndex + 1 : null;
  return (
    <div data-proofreader-segment-header="" className={row}>
      <div className="flex min-w-0 flex-wrap items-center gap-1.5">
        <span
          className={`inline-flex w-fit max-w-full items-center rounded px-1.5 py-0.5 text-xs font-semibold uppercase tracking-wide text-white/90 md:text-sm bg-slate-900/75 ring-1 ring-white/10 shadow-sm${canRename ? " cursor-pointer hover:bg-blue-950/60 hover:ring-blue-700/40" : ""}`}
          title={canRename ? `${speaker} — double-click to rename` : undefined}
          onDoubleClick={
            canRename
              ? () => {
                  sent.current = false;
                  setName(speaker);
                  setEditing(true);
                }
              : undefined
          }
        >
          <span className="truncate">{speaker}</span>
        </span>
        {n !== null && (
          <span
            className="inline-flex w-fit max-w-full flex-wrap items-center gap-1 rounded-full border border-white/10 bg-slate-900/60 px-1.5 py-px font-mono text-[9px] uppercase tracking-wide text-white/55"
            title={`Recorder channel ${n}${channelLabel ? ` · ${channelLabel}` : ""}`}
          >
            <span>
              Ch <span style={{ color: channelColor(channelDotIndex!) }}>{n}</span>
            </span>
            {channelLabel && (
              <>
                <span className="text-white/30">·</span>
                <span className="normal-case">{channelLabel}</span>
              </>
            )}
          </span>
        )}
      </div>
    </div>
  );
}
