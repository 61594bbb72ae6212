// The mixer bar's fader strip: per channel a vertical volume fader (0–200 %, the saved level at the
// playhead beside it) and an on/off button. A fader gesture (press to release, or a run of arrow
// keys) is reported once, from where it began to where it ended, so the undo history gets one step
// per move rather than one per pixel.

import { useRef } from "react";
import { channelLaneColor } from "../channelColors";
import { channelGain, patchChannel, type ChannelConfigEntry } from "../channelConfig";

export interface VolumeCommit {
  channelIndex: number;
  fromVolume: number;
  toVolume: number;
  deltaPercent: number;
}

export interface FaderStripProps {
  channelConfig: ChannelConfigEntry[];
  onChannelConfigChange: (list: ChannelConfigEntry[]) => void;
  onChannelVolumeCommit?: (c: VolumeCommit) => void;
  persistedChannelLevels: number[] | null;
}

export function FaderStrip({ channelConfig, onChannelConfigChange, onChannelVolumeCommit, persistedChannelLevels }: FaderStripProps) {
  const { begin, end } = useFaderGestures(onChannelVolumeCommit);
  const setVolume = (index: number, volume: number) => onChannelConfigChange(patchChannel(channelConfig, index, { volume: Math.min(2, Math.max(0, volume)) }));
  const toggleChannel = (index: number) =>
    onChannelConfigChange(channelConfig.map((c) => (c.index === index ? { ...c, enabled: !c.enabled } : c)));
  return (
    <div className="flex shrink-0 flex-col gap-1" data-fader-strip>
      <div className="flex gap-1">
        {channelConfig.map((e) => {
          const colour = channelLaneColor(e.index);
          const volume = channelGain(e.volume);
          const level = persistedChannelLevels?.[e.index];
          return (
            <div key={e.index} className="relative h-24 w-7" data-fader={e.index}>
              <div className="absolute inset-y-0 left-1/2 w-1 -translate-x-1/2 rounded bg-[#111827]" />
              {typeof level === "number" && (
                <div
                  className="absolute bottom-0 left-[6px] w-[3px] rounded bg-[#38bdf8cc]"
                  style={{ height: `${Math.max(2, Math.min(100, level * 100))}%` }}
                  title="Relative level from saved channel volume analysis at this time"
                />
              )}
              <div
                className="absolute bottom-0 left-1/2 w-1 -translate-x-1/2 rounded"
                style={{
                  height: `${Math.min(100, Math.max(0, (volume / 2) * 100))}%`,
                  background: `linear-gradient(to top, ${colour}dd, ${colour}55)`,
                }}
              />
              {[0, 0.5, 1, 1.5, 2].map((v) => (
                <div
                  key={v}
                  className="absolute right-0"
                  style={{
                    bottom: `${(v / 2) * 100}%`,
                    width: v === 1 ? 6 : 4,
                    height: v === 1 ? 2 : 1,
                    background: v === 1 ? "#fef3c7b3" : "#a8a29e99",
                  }}
                />
              ))}
              <input
                type="range"
                min={0}
                max={2}
                step={0.01}
                value={volume}
                aria-label={`Volume for ${e.label}`}
                title={`${e.label} (${Math.round(volume * 100)}%)`}
                className="absolute inset-0 h-full w-full cursor-pointer opacity-0"
                style={{ writingMode: "vertical-lr", direction: "rtl" }}
                onMouseDown={() => begin(e)}
                onTouchStart={() => begin(e)}
                onFocus={() => begin(e)}
                onChange={(ev) => {
                  begin(e);
                  setVolume(e.index, Number(ev.target.value));
                }}
                onMouseUp={(ev) => end(e, Number((ev.target as HTMLInputElement).value))}
                onTouchEnd={(ev) => end(e, Number((ev.target as HTMLInputElement).value))}
                onKeyUp={(ev) => {
                  if (["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Enter"].includes(ev.key)) {
                    end(e, Number((ev.target as HTMLInputElement).value));
                  }
                }}
              />
            </div>
          );
        })}
      </div>
      <div className="flex gap-1">
        {channelConfig.map((e) => (
          <button
            key={e.index}
            type="button"
            title={`${e.label} (Ch ${e.index + 1})`}
            aria-pressed={e.enabled}
            onClick={() => toggleChannel(e.index)}
            className={`max-w-28 truncate rounded border-l-[3px] px-1 text-[10px] ${e.enabled ? "bg-slate-700 text-slate-100" : "bg-slate-900 text-slate-500"}`}
            style={{ borderLeftColor: channelLaneColor(e.index) }}
          >
            {e.label} Ch {e.index + 1}
          </button>
        ))}
      </div>
    </div>
  );
}

/** The volume when a gesture began, per channel; a gesture that moved at least 0.1 % is reported. */
function useFaderGestures(onCommit: ((c: VolumeCommit) => void) | undefined) {
  const gestures = useRef(new Map<number, number>());
  const commit = useRef(onCommit);
  commit.current = onCommit;
  const begin = (e: ChannelConfigEntry) => {
    if (!gestures.current.has(e.index)) gestures.current.set(e.index, e.volume);
  };
  const end = (e: ChannelConfigEntry, value: number) => {
    if (!gestures.current.has(e.index)) return;
    const start = gestures.current.get(e.index)!;
    gestures.current.delete(e.index);
    const from = Number.isFinite(start) ? start : 1;
    const to = Number.isFinite(value) ? value : from;
    const deltaPercent = Math.abs(to - from) * 100;
    if (deltaPercent >= 0.1) commit.current?.({ channelIndex: e.index, fromVolume: from, toVolume: to, deltaPercent });
  };
  return { begin, end };
}
