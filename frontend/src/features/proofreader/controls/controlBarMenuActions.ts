// Actions on a time range selected on the control bar's waveform: the menu that opens after a
// drag (or a right click over the selection) lists them. The bar and the page do the work.
import type { TimeSelection } from "@/features/playback";
import { defineActions } from "@/shared/actions";

export interface WaveformMenuContext {
  range: TimeSelection;
  /** Where the menu opened (a preview opens there). */
  anchor: { left: number; top: number };
  onRetranscribeSelection?: (range: TimeSelection) => void;
  /** Plays the range in the range preview, or from the bar's own element where there is no one
   *  file to preview (a chunked recording). */
  playFromStart: (range: TimeSelection, anchor: { left: number; top: number }) => void;
  zoomTo: (range: TimeSelection) => void;
  selectedChannelLabel?: string;
  onAdjustSelectedChannelVolume?: (delta: number) => void;
  onAdjustEnabledChannelsVolume?: (delta: number) => void;
}

export const VOLUME_STEP = 0.1;

/** The heading drawn above a group of the menu. */
export const WAVEFORM_MENU_HEADINGS: Record<string, string> = { volume: "Volume +/-10%" };

const selectedStep = (c: WaveformMenuContext) => Boolean(c.selectedChannelLabel && c.onAdjustSelectedChannelVolume);

export const waveformMenuActions = defineActions<WaveformMenuContext>("proofreader", [
  {
    id: "waveform-retranscribe-selected",
    label: "Re-transcribe selected",
    group: "range",
    surfaces: ["waveformMenu"],
    isAvailable: (c) => Boolean(c.onRetranscribeSelection),
    run: (c) => c.onRetranscribeSelection?.(c.range),
  },
  {
    id: "waveform-play-from-start",
    label: "Play from start",
    group: "range",
    surfaces: ["waveformMenu"],
    run: (c) => c.playFromStart(c.range, c.anchor),
  },
  {
    id: "waveform-zoom-to",
    label: "Zoom to this",
    group: "range",
    surfaces: ["waveformMenu"],
    run: (c) => c.zoomTo(c.range),
  },
  {
    id: "waveform-selected-volume-up",
    label: (c) => `${c.selectedChannelLabel} +10%`,
    group: "volume",
    surfaces: ["waveformMenu"],
    isAvailable: selectedStep,
    run: (c) => c.onAdjustSelectedChannelVolume?.(VOLUME_STEP),
  },
  {
    id: "waveform-selected-volume-down",
    label: (c) => `${c.selectedChannelLabel} -10%`,
    group: "volume",
    surfaces: ["waveformMenu"],
    isAvailable: selectedStep,
    run: (c) => c.onAdjustSelectedChannelVolume?.(-VOLUME_STEP),
  },
  {
    id: "waveform-enabled-volume-up",
    label: "All enabled +10%",
    group: "volume",
    surfaces: ["waveformMenu"],
    isAvailable: (c) => Boolean(c.onAdjustEnabledChannelsVolume),
    run: (c) => c.onAdjustEnabledChannelsVolume?.(VOLUME_STEP),
  },
  {
    id: "waveform-enabled-volume-down",
    label: "All enabled -10%",
    group: "volume",
    surfaces: ["waveformMenu"],
    isAvailable: (c) => Boolean(c.onAdjustEnabledChannelsVolume),
    run: (c) => c.onAdjustEnabledChannelsVolume?.(-VOLUME_STEP),
  },
]);
