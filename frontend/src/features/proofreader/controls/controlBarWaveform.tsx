// The control bar's waveform row: the composite of the channels (or the mix, or a flat line)
// with the shared playhead, selection and zoom window, its layer switches and time ticks, and the
// position text.
import { useEffect, useRef } from "react";
import type { WaveformPeaksDto } from "@/api/records";
import {
  type AudioSyncValue,
  CompositeChannelWaveform,
  compositeWindow,
  useAudioSyncActions,
  useAudioSyncSelector,
  useAudioSyncStore,
  usePlayheadSource,
  xToTime,
  type ChannelPeakLayer,
} from "@/features/playback";
import { blurActiveEditable } from "@/shared/keyboard/typing";
import { formatClockMs, formatPlayheadTime } from "../state/editorHelpers";
import { tickLabel, ticks } from "./controlBarMath";

export type BarPeaks = WaveformPeaksDto | { duration: number; min: ArrayLike<number>; max: ArrayLike<number> } | null;

const FLAT_BINS = 400;

/** The composite's layers: the channels, else the mix, else a flat line. */
export function controlBarLayers(
  channelLayers: ChannelPeakLayer[] | null | undefined,
  peaks: BarPeaks | undefined,
  D: number,
): ChannelPeakLayer[] {
  if (channelLayers && channelLayers.length > 0) return channelLayers;
  const base = { color: "#3b82f6", enabled: true, channelIndex: 0, showOnComposite: true, volume: 1 };
  if (peaks && peaks.min && peaks.max) {
    const duration = Number.isFinite(peaks.duration) && peaks.duration > 0 ? peaks.duration : D > 0 ? D : 1;
    return [{ ...base, label: "Mix", duration, min: Float32Array.from(peaks.min), max: Float32Array.from(peaks.max) }];
  }
  return [{ ...base, label: "Waveform", duration: D > 0 ? D : 1, min: new Float32Array(FLAT_BINS).fill(-0.04), max: new Float32Array(FLAT_BINS).fill(0.04) }];
}

/** The recording time under the pointer on the composite, or null off it. The view is the one
 *  BarWaveform draws: a chunk from its start (offset > 0), else the shared zoom window. */
export function compositeTimeAt(
  e: { target: EventTarget | null; clientX: number },
  view: { layers: ChannelPeakLayer[]; duration: number; offset: number; zoom: AudioSyncValue["waveformZoom"] },
): number | null {
  const el = e.target instanceof Element ? e.target.closest("[data-composite-waveform]") : null;
  if (!el) return null;
  const r = el.getBoundingClientRect();
  const chunk = view.offset > 0;
  const win = compositeWindow(view.duration, view.layers, chunk ? 0 : view.zoom.startSec, chunk ? undefined : view.zoom.durationSec);
  return xToTime(e.clientX - r.left, win, r.width) + view.offset;
}

/** The composite waveform with the shared playhead, selection and zoom window. The playhead is
 *  read from the store by the waveform itself: a tick renders nothing. */
export function BarWaveform({ layers, duration, offset, compact }: { layers: ChannelPeakLayer[]; duration: number; offset: number; compact: boolean }) {
  const actions = useAudioSyncActions();
  const playhead = usePlayheadSource(offset);
  const selection = useAudioSyncSelector((s) => s.selection);
  const zoom = useAudioSyncSelector((s) => s.waveformZoom);
  const jumpOrigin = useAudioSyncSelector((s) => s.jumpOriginTime);
  const shifted = offset > 0 && selection ? { start: selection.start - offset, end: selection.end - offset } : selection;
  return (
    <CompositeChannelWaveform
      channels={layers}
      playhead={playhead}
      duration={duration}
      height={compact ? 44 : 88}
      bgColor="#111827"
      displayAmplitudeBoost={compact ? 1.85 : 3.25}
      selection={shifted}
      markerTime={jumpOrigin === null ? null : jumpOrigin - offset}
      windowStartSec={offset > 0 ? 0 : zoom.startSec}
      windowDurationSec={offset > 0 ? undefined : zoom.durationSec}
      onWindowChange={offset > 0 ? undefined : (startSec, durationSec) => actions.setWaveformZoom({ startSec, durationSec }, "controlbar")}
      onSeek={(time) => {
        blurActiveEditable();
        actions.seek(time + offset, "controlbar");
        actions.requestTranscriptScrollToTime(time + offset, "simple-proofreader-control-bar");
      }}
      onSelectionChange={(sel) => actions.setSelection(sel ? { start: sel.start + offset, end: sel.end + offset } : null, "waveform")}
    />
  );
}

/** The position's words at a time. */
export function positionTexts(t: number, duration: number, baseMs: number | null): [string, string | null] {
  return [`${formatClockMs(t)} / ${formatClockMs(duration)}`, baseMs === null ? null : ` · ${formatPlayheadTime(t, baseMs)}→${formatPlayheadTime(duration, baseMs)}`];
}

/** Puts a text into an element, into its one text node where it has one; false without the element. */
function putText(el: HTMLElement | null, text: string): boolean {
  if (!el) return false;
  const node = el.firstChild;
  if (node && node === el.lastChild && node.nodeType === Node.TEXT_NODE) (node as Text).data = text;
  else el.textContent = text;
  return true;
}

/** The position: its text follows the playhead without a render, written when it changes. */
export function PositionText({ duration, baseMs, editable, onEdit }: { duration: number; baseMs: number | null; editable: boolean; onEdit: () => void }) {
  const store = useAudioSyncStore();
  const clockRef = useRef<HTMLSpanElement>(null);
  const wallRef = useRef<HTMLSpanElement>(null);
  const [clock, wall] = positionTexts(store.getSnapshot().currentTime, duration, baseMs);
  useEffect(() => {
    // Written every frame while playing: compared with what was last written (reading the page's
    // text back makes a string each time) and put into the text node in place (a new textContent
    // makes a new node each time).
    let at: number | null = null;
    const written: [string | null, string | null] = [null, null];
    const write = () => {
      const t = store.getSnapshot().currentTime;
      if (t === at) return;
      at = t;
      const [c, w] = positionTexts(t, duration, baseMs);
      if (c !== written[0]) written[0] = putText(clockRef.current, c) ? c : null;
      if (w !== null && w !== written[1]) written[1] = putText(wallRef.current, w) ? w : null;
    };
    write();
    return store.subscribe(write);
  }, [store, duration, baseMs]);
  return (
    <span
      className="flex shrink-0 flex-col font-mono text-xs leading-tight tabular-nums whitespace-nowrap text-muted-foreground select-none @6xl:flex-row"
      data-testid="control-bar-position"
      title={editable ? "File position / wall clock when set · double-click to set recording start" : undefined}
      onDoubleClick={editable ? onEdit : undefined}
    >
      <span ref={clockRef}>{clock}</span>
      {wall !== null && (
        <span ref={wallRef} className="whitespace-pre">
          {wall}
        </span>
      )}
    </span>
  );
}

/** Shows or hides each enabled channel on the composite (playback unchanged). */
export function LayerToggles({ layers, onToggle }: { layers: ChannelPeakLayer[]; onToggle: (channelIndex: number) => void }) {
  const enabled = layers.filter((l) => l.enabled);
  // A multi-channel bar keeps the row's height while the channels' peaks load: the ruler and the
  // overview under it must not move under a pointer when they arrive.
  if (enabled.length <= 1)
    return (
      <div className="invisible mt-1 flex items-center gap-1 text-[11px]" aria-hidden="true" data-layer-toggles-reserved="">
        <span>Layers</span>
        <span className="rounded border px-1.5">…</span>
      </div>
    );
  return (
    <div className="mt-1 flex flex-wrap items-center gap-1 text-[11px]" title="Show or hide each channel on the composite waveform (playback unchanged)">
      <span className="text-muted-foreground">Layers</span>
      {enabled.map((l) => {
        const shown = l.showOnComposite !== false;
        const label = l.label.length > 10 ? `${l.label.slice(0, 9)}…` : l.label;
        return (
          <button
            key={l.channelIndex}
            type="button"
            data-layer-toggle={l.channelIndex}
            className="rounded border px-1.5"
            style={{ borderColor: l.color, background: shown ? `${l.color}26` : "transparent" }}
            title={`${shown ? "Hide" : "Show"} ${l.label} on waveform`}
            onClick={() => onToggle(l.channelIndex)}
          >
            {label}
          </button>
        );
      })}
    </div>
  );
}

export function TickLabels({ duration }: { duration: number }) {
  return (
    <div className="relative mt-0.5 h-3 text-[10px] text-muted-foreground">
      {ticks(duration).map((t) => (
        <span key={t} className="absolute -translate-x-1/2" style={{ left: `${(t / duration) * 100}%` }}>
          {tickLabel(t)}
        </span>
      ))}
    </div>
  );
}
