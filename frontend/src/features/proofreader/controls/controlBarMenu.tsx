// The menu of a range selected on the control bar's waveform. It opens where the mouse is released
// after a drag that leaves a selection (a click only seeks), or on a right click while there is
// one; its items are the registered waveform-menu actions.
import { type MouseEvent, useRef, useState } from "react";
import { CONTROL_BAR_SCROLL_SOURCE, type TimeSelection, useAudioSyncActions, useAudioSyncStore } from "@/features/playback";
import { offerActions, programActions } from "@/shared/actions";
import { formatClockMs } from "../state/editorHelpers";
import { ActionMenuItems } from "./ActionMenuItems";
import { menuPosition } from "./controlBarMath";
import { WAVEFORM_MENU_HEADINGS, type WaveformMenuContext } from "./controlBarMenuActions";
import { PointMenu } from "./PointMenu";
import { type PreviewAudio, type PreviewRequest, SelectionPreview } from "./SelectionPreview";

/** A range the menu acts on: finite, and longer than 0.05 s. */
export const validSelection = (s: TimeSelection | null | undefined): s is TimeSelection =>
  !!s && Number.isFinite(s.start) && Number.isFinite(s.end) && s.end > s.start + 0.05;

/** Pointer travel (px) beyond which a press on the waveform is a drag, not a click. */
const DRAG_PX = 3;
/** How long the transcript's scrolling leaves a zoomed window alone. */
const ZOOM_HOLD_MS = 2500;

type OpenMenu = { left: number; top: number; range: TimeSelection };

/** The drag-or-click flags and the handlers the waveform box takes. `timeAt` is the recording
 *  time under a right click (null off the waveform): the menu opens over the selection only. */
export function useWaveformMenu(timeAt: (e: MouseEvent) => number | null) {
  const store = useAudioSyncStore();
  const [menu, setMenu] = useState<OpenMenu | null>(null);
  const press = useRef<{ x: number; y: number; dragged: boolean } | null>(null);
  const open = (x: number, y: number, at?: number | null): boolean => {
    const range = store.getSnapshot().selection;
    if (!validSelection(range)) return false;
    if (at !== undefined && (at === null || at < range.start || at > range.end)) return false;
    setMenu({ ...menuPosition(x, y, window.innerWidth, window.innerHeight), range: { start: range.start, end: range.end } });
    return true;
  };
  const handlers = {
    onMouseDown: (e: MouseEvent) => {
      press.current = e.button === 0 ? { x: e.clientX, y: e.clientY, dragged: false } : null;
    },
    onMouseMove: (e: MouseEvent) => {
      const p = press.current;
      if (p && !p.dragged && Math.hypot(e.clientX - p.x, e.clientY - p.y) > DRAG_PX) p.dragged = true;
    },
    // The waveform has handed its selection over by now (its own handler runs first).
    onMouseUp: (e: MouseEvent) => {
      const p = press.current;
      press.current = null;
      if (p?.dragged) open(e.clientX, e.clientY);
    },
    onMouseLeave: () => {
      press.current = null;
    },
    onContextMenu: (e: MouseEvent) => {
      if (open(e.clientX, e.clientY, timeAt(e))) e.preventDefault();
    },
  };
  return { menu, close: () => setMenu(null), handlers };
}

export type WaveformMenuCallbacks = Pick<
  WaveformMenuContext,
  "onRetranscribeSelection" | "selectedChannelLabel" | "onAdjustSelectedChannelVolume" | "onAdjustEnabledChannelsVolume"
>;

export function WaveformSelectionMenu({
  menu,
  onClose,
  previewAudio,
  callbacks,
}: {
  menu: OpenMenu | null;
  onClose: () => void;
  previewAudio: PreviewAudio;
  callbacks: WaveformMenuCallbacks;
}) {
  const actions = useAudioSyncActions();
  const [preview, setPreview] = useState<PreviewRequest | null>(null);
  const context = (m: OpenMenu): WaveformMenuContext => ({
    ...callbacks,
    range: m.range,
    anchor: { left: m.left, top: m.top },
    playFromStart: (range, anchor) => {
      if (previewAudio.src) {
        setPreview({ range, anchor });
        return;
      }
      actions.seek(range.start, "controlbar-selection-menu");
      actions.play("controlbar-selection-menu");
    },
    zoomTo: (range) => {
      const start = Math.min(range.start, range.end);
      actions.seek(start, "controlbar-selection-seek");
      actions.requestTranscriptScrollToTime(start, CONTROL_BAR_SCROLL_SOURCE);
      // The transcript's scroll to the range would otherwise set the window back to what it shows.
      actions.pauseTranscriptWaveformLink(ZOOM_HOLD_MS);
      actions.setWaveformZoom({ startSec: start, durationSec: Math.abs(range.end - range.start) }, "controlbar-selection-seek");
    },
  });
  return (
    <>
      {menu && (
        <PointMenu
          at={menu}
          onClose={onClose}
          width={{ min: 220, max: 300 }}
          mark="data-waveform-menu"
          header={`${formatClockMs(menu.range.start)} – ${formatClockMs(menu.range.end)}`}
        >
          <ActionMenuItems items={offerActions(programActions.on("waveformMenu"), context(menu), "menu")} headings={WAVEFORM_MENU_HEADINGS} />
        </PointMenu>
      )}
      <SelectionPreview audio={previewAudio} request={preview} onClose={() => setPreview(null)} />
    </>
  );
}
