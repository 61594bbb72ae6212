// The mixer bar's keys outside text fields: Space plays and pauses (unless a focused control or
// the plain transcript view has it), Cmd/Ctrl with / and ? steps two seconds, Cmd/Ctrl with the
// arrows changes the speed, Cmd/Ctrl+Shift+M switches the selected channel of a recorder file,
// Shift or Alt with 1–4 switches or solos a channel. A held key acts once.
import { type ActionRun, defineActions } from "@/shared/actions";
import { shiftAltCombos } from "@/shared/keyboard/combos";
import { isTrmPath } from "../audioPaths";
import type { AudioSyncValue } from "../audioSyncStore";
import type { ChannelConfigEntry } from "../channelConfig";
import { selectedChannel } from "./mixerModel";

export interface TransportKeyState {
  channelConfig: ChannelConfigEntry[];
  onChannelConfigChange: (list: ChannelConfigEntry[]) => void;
  commandPaletteOpen: boolean;
  playbackRate: number;
  onPlaybackRateChange?: (rate: number) => void;
  filename?: string | null;
  transcript?: { filename?: string | null } | null;
}

export interface TransportKeyContext extends TransportKeyState {
  /** The shared playback state, read at the press. */
  playback: Pick<AudioSyncValue, "currentTime" | "isPlaying" | "play" | "pause" | "seek">;
}

const press = (how: ActionRun) => how.event!;
const held = (how: ActionRun) => how.event?.repeat === true;
const channelKeys = (...mods: string[]) => [1, 2, 3, 4].flatMap((n) => mods.map((m) => `${m}code:Digit${n}`));
/** The channel a digit key names, when the list has it. */
const channelIndex = (c: TransportKeyContext, how: ActionRun) => {
  const i = Number(/^Digit([1-4])$/.exec(press(how).code)?.[1] ?? 0) - 1;
  return i >= 0 && i < c.channelConfig.length ? i : null;
};

export const transportActions = defineActions<TransportKeyContext>("playback", [
  {
    id: "playback.toggle",
    label: "Play/Pause",
    description: "Play/Pause",
    // Cmd/Ctrl+Space, like J/K/L, is the proofreader's: it also works while editing.
    keys: { label: "Space", combos: ["code:Space", "Shift+code:Space", " ", "Shift+ "], scope: "proofreader" },
    surfaces: ["shortcuts"],
    isEnabled: (c) => !c.commandPaletteOpen,
    run: (c, how) => {
      if (held(how) || spaceBelongsToFocus()) return false;
      if (c.playback.isPlaying) c.playback.pause("space");
      else c.playback.play("space");
    },
  },
  {
    id: "mixer.step",
    label: "Back/forward 2 s",
    description: "Cmd/Ctrl+/ back 2 s, Cmd/Ctrl+? forward 2 s",
    keys: { label: "Cmd+/ / Cmd+?", combos: shiftAltCombos("/", "?").map((k) => `Mod+${k}`), scope: "proofreader" },
    run: (c, how) => {
      if (held(how)) return false;
      const e = press(how);
      const t = c.playback.currentTime;
      const forward = e.key === "?" || e.shiftKey;
      c.playback.seek(forward ? Math.max(0, t + 2) : Math.max(0, t - 2), "keyboard");
    },
  },
  // Inside text fields the same press moves by word (the proofreader's).
  {
    id: "mixer.rate",
    label: "Playback speed",
    description: "Playback speed ±0.1",
    keys: { label: "Cmd+↑/↓", combos: shiftAltCombos("ArrowUp", "ArrowDown").map((k) => `Mod+${k}`), scope: "proofreader" },
    isEnabled: (c) => Boolean(c.onPlaybackRateChange),
    run: (c, how) => {
      if (held(how)) return false;
      const next = Math.round((c.playbackRate + (press(how).key === "ArrowUp" ? 0.1 : -0.1)) * 10) / 10;
      c.onPlaybackRateChange?.(Math.min(3, Math.max(0.5, next)));
    },
  },
  {
    id: "mixer.switchSelected",
    label: "Switch the selected channel",
    description: "Switch the selected channel of a recorder file",
    keys: { label: "Cmd+Shift+M", combos: ["Mod+Shift+m", "Mod+Shift+Alt+m"], scope: "proofreader" },
    isEnabled: (c) => isTrmPath(c.filename ?? c.transcript?.filename ?? "") && c.channelConfig.length > 0,
    run: (c, how) => {
      if (held(how)) return false;
      const sel = selectedChannel(c.channelConfig)!;
      c.onChannelConfigChange(c.channelConfig.map((ch) => (ch === sel ? { ...ch, enabled: !ch.enabled } : ch)));
    },
  },
  {
    id: "mixer.switchChannel",
    label: "Switch channel 1–4",
    description: "Switch channel 1–4 on or off",
    keys: { label: "Shift+1–4", combos: channelKeys("Shift+"), scope: "proofreader" },
    run: (c, how) => {
      const i = channelIndex(c, how);
      if (held(how) || i === null) return false;
      c.onChannelConfigChange(c.channelConfig.map((ch, at) => (at === i ? { ...ch, enabled: !ch.enabled } : ch)));
    },
  },
  {
    id: "mixer.soloChannel",
    label: "Solo channel 1–4",
    description: "Solo channel 1–4",
    keys: { label: "Alt+1–4", combos: channelKeys("Alt+", "Shift+Alt+"), scope: "proofreader" },
    run: (c, how) => {
      const i = channelIndex(c, how);
      if (held(how) || i === null) return false;
      c.onChannelConfigChange(c.channelConfig.map((ch, at) => ({ ...ch, enabled: at === i })));
    },
  },
]);

/** Space stays with a focused control, text field or the plain transcript view. */
function spaceBelongsToFocus(): boolean {
  const el = document.activeElement;
  if (!(el instanceof HTMLElement)) return false;
  if (el.closest('[data-proofreader-plain-transcript="true"]')) return true;
  if (el.isContentEditable) return true;
  return ["INPUT", "SELECT", "BUTTON", "TEXTAREA"].includes(el.tagName);
}
