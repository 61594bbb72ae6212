// The composite waveform's arrows while it has the focus: ← and → step the playhead by
// ARROW_STEP_SEC whatever modifiers are held, instead of the page's arrow keys.
import { type ActionRun, defineActions } from "@/shared/actions";
import { shiftAltCombos } from "@/shared/keyboard/combos";
import { ARROW_STEP_SEC } from "./waveformMath";

export interface WaveformKeyContext {
  currentTime: number;
  /** The end of the waveform's time line. */
  total: number;
  onSeek: (time: number) => void;
}

const arrows = shiftAltCombos("ArrowLeft", "ArrowRight");

export const waveformKeyActions = defineActions<WaveformKeyContext>("playback", [
  {
    id: "waveform.step",
    label: "Step on the waveform",
    description: `Seek ±${ARROW_STEP_SEC}s on the focused waveform`,
    keys: { label: "←/→", combos: [...arrows, ...arrows.map((k) => `Mod+${k}`)], scope: "waveform" },
    run: (c, how: ActionRun) =>
      c.onSeek(how.event?.key === "ArrowLeft" ? Math.max(0, c.currentTime - ARROW_STEP_SEC) : Math.min(c.total, c.currentTime + ARROW_STEP_SEC)),
  },
]);
