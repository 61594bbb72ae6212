// The "Multi-Channel Audio" panel: per channel an on/off button, a name that can be edited, its
// file, its first words, a volume fader and its lane; jumps to each channel's first words; and the
// all-channels switches.

import { useState } from "react";
import { ChevronDown, ChevronRight, Pencil, Power, VolumeX } from "lucide-react";
import { baseName } from "../audioPaths";
import { channelLaneColor } from "../channelColors";
import { patchChannel, switchAllChannels, type ChannelConfigEntry, type ChannelPeakArrays } from "../channelConfig";
import { ChannelLane } from "../waveform/ChannelLane";
import { clampGain, type ChannelMode } from "./channelRig";

export interface FirstWords {
  text: string;
  start: number;
}

/** m:ss: whole minutes, two-digit whole seconds. */
export function formatMinSec(sec: number): string {
  const s = Math.max(0, Math.floor(Number.isFinite(sec) ? sec : 0));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

export interface MultiChannelPanelProps {
  mode: Exclude<ChannelMode, null>;
  list: ChannelConfigEntry[];
  /** A changed list, with what to log about it (null: nothing). */
  onChange(next: ChannelConfigEntry[], reason: string | null): void;
  onSeek(time: number): void;
  failed: Record<number, string>;
  firstWordsByChannel?: Record<number, FirstWords>;
  duration: number;
  channelPeaks?: ChannelPeakArrays | null;
  fetchLanePeaks: boolean;
  lanePeakErrors?: Record<number, string>;
}

export function MultiChannelPanel(p: MultiChannelPanelProps) {
  const { mode, list, onChange, onSeek } = p;
  const [open, setOpen] = useState(true);
  const firsts = p.firstWordsByChannel ?? {};
  const withFirstWords = list.filter((e) => firsts[e.index]);
  const setAll = (enabled: boolean) => onChange(switchAllChannels(list, enabled), enabled ? "enable-all-channels" : "disable-all-channels");

  return (
    <section className="rounded-lg border border-slate-700 bg-slate-900/80 p-3 text-slate-200" data-multichannel={mode}>
      <button type="button" className="flex w-full items-center gap-2 text-left text-sm font-semibold" onClick={() => setOpen((o) => !o)}>
        {open ? <ChevronDown className="h-4 w-4" /> : <ChevronRight className="h-4 w-4" />}
        <span>Multi-Channel Audio</span>
        <span className="font-normal text-slate-400">
          ({list.length} channels{mode === "single" ? " - TRM" : ""})
        </span>
        <span className="ml-auto text-xs font-normal text-slate-400">{open ? "Hide" : "Show"}</span>
      </button>
      {open && (
        <div className="mt-3 space-y-3">
          {withFirstWords.length > 0 && (
            <div className="rounded border border-slate-700 p-2 text-xs">
              <div className="mb-1 text-slate-400">First words (jump to start per channel)</div>
              <div className="flex flex-wrap gap-1">
                {withFirstWords.map((e) => {
                  const fw = firsts[e.index]!;
                  return (
                    <button
                      key={e.index}
                      type="button"
                      className="rounded bg-slate-800 px-2 py-0.5 hover:bg-slate-700"
                      title={`${e.label}: "${fw.text}" at ${formatMinSec(fw.start)}`}
                      onClick={() => onSeek(fw.start)}
                    >
                      {e.label} “{fw.text}” {formatMinSec(fw.start)}
                    </button>
                  );
                })}
              </div>
            </div>
          )}
          <div className="flex gap-2 text-xs">
            <button
              type="button"
              className="rounded bg-slate-800 px-2 py-1 hover:bg-slate-700"
              title="Turn off all channels (transcript words from these channels will be hidden)"
              onClick={() => setAll(false)}
            >
              Turn off all channels
            </button>
            <button type="button" className="rounded bg-slate-800 px-2 py-1 hover:bg-slate-700" title="Turn on all channels" onClick={() => setAll(true)}>
              Turn on all
            </button>
          </div>
          {list.map((e) => (
            <ChannelRow key={e.index} entry={e} panel={p} firstWords={firsts[e.index]} />
          ))}
        </div>
      )}
    </section>
  );
}

function ChannelRow({ entry: e, panel: p, firstWords: fw }: { entry: ChannelConfigEntry; panel: MultiChannelPanelProps; firstWords: FirstWords | undefined }) {
  const [editing, setEditing] = useState<string | null>(null);
  const colour = channelLaneColor(e.index);
  const volume = clampGain(e.volume);
  const change = (patch: Partial<ChannelConfigEntry>, reason: string | null) => p.onChange(patchChannel(p.list, e.index, patch), reason);
  const rename = (text: string) => {
    if (text.trim() !== "") change({ label: text.trim() }, null);
    setEditing(null);
  };
  return (
    <div className="space-y-1" data-channel-row={e.index} data-enabled={e.enabled ? "true" : "false"}>
      <div className="flex items-center gap-2 text-sm">
        <button
          type="button"
          title={e.enabled ? "Disable channel" : "Enable channel"}
          aria-pressed={e.enabled}
          className="rounded p-1"
          style={{ color: e.enabled ? colour : "#64748b" }}
          onClick={() => change({ enabled: !e.enabled }, `toggle-channel-${e.index}`)}
        >
          <Power className="h-4 w-4" />
        </button>
        {editing !== null ? (
          <input
            autoFocus
            aria-label={`Name for ${e.label}`}
            className="w-40 rounded bg-slate-800 px-1 text-sm"
            value={editing}
            onChange={(ev) => setEditing(ev.target.value)}
            onKeyDown={(ev) => {
              if (ev.key === "Enter") rename(editing);
              else if (ev.key === "Escape") setEditing(null);
            }}
            onBlur={() => rename(editing)}
          />
        ) : (
          <button type="button" className="flex items-center gap-1 font-medium" onClick={() => setEditing(e.label)}>
            <span style={{ color: colour }}>{e.label}</span>
            <Pencil className="h-3 w-3 text-slate-500" aria-label="Rename (speaker name)" />
          </button>
        )}
        <span className="truncate text-xs text-slate-500">{baseName(e.path)}</span>
        {fw && (
          <span className="text-xs text-slate-400">
            First words (channel split) “{fw.text}”{" "}
            <button type="button" className="underline" title="Jump to first words" onClick={() => p.onSeek(fw.start)}>
              at {formatMinSec(fw.start)}
            </button>
          </span>
        )}
        <span className="ml-auto flex items-center gap-1 text-xs">
          {volume === 0 && <VolumeX className="h-3 w-3" aria-label="Muted" />}
          <input
            type="range"
            min={0}
            max={2}
            step={0.01}
            value={volume}
            disabled={!e.enabled}
            aria-label={`Volume of ${e.label}`}
            onChange={(ev) => change({ volume: Number(ev.target.value) }, `set-volume-${e.index}`)}
          />
          <span className="w-10 text-right">{Math.round(volume * 100)}%</span>
        </span>
      </div>
      {p.failed[e.index] && (
        <div className="text-xs text-red-400" role="status">
          {p.failed[e.index]}
        </div>
      )}
      {e.path && (
        <ChannelLane
          channelIndex={e.index}
          label={e.label}
          filePath={e.path}
          duration={p.duration}
          enabled={e.enabled}
          height={40}
          waveColor={colour}
          precomputed={p.channelPeaks?.[e.index] ?? null}
          fetchPeaks={p.fetchLanePeaks}
          peakError={p.lanePeakErrors?.[e.index] ?? null}
        />
      )}
    </div>
  );
}
