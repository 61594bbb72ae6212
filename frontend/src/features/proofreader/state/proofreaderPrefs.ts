// The proofreader's small preferences that outlive a visit: one local-storage key each, "1" or
// "0", per installation. The page reads each once when it opens and writes it back on change.

export const LISTEN_TRAIL_PREF_KEY = "qeb-proofreader-listen-trail";
export const LINK_WAVEFORM_PREF_KEY = "qeb_link_waveform_visible_transcript";
export const WORD_TIMINGS_PREF_KEY = "qeb-proofreader-word-timings";
export const SMART_AUDIO_CHANNELS_PREF_KEY = "qeb-proofreader-smart-audio-chs";
export const DOUBLE_SPACE_EDIT_PREF_KEY = "qeb-proofreader-double-space-play-pause-edit";

export const SMART_CHANNEL_HOLD_MS = 1800;
export const SMART_CHANNEL_COOLDOWN_MS = 4000;
export const SMART_CHANNEL_WINDOW_SEC = 0.35;
export const SMART_CHANNEL_MIN_MARGIN = 0.25;
export const SMART_CHANNEL_MIN_LEVEL = 0.03;
export const VOLUME_PROMPT_MIN_DELTA_PERCENT = 40;
export const VOLUME_NOTE_HIDE_MS = 7000;

export interface SidePanelTab {
  id: "session" | "channels" | "file" | "structure" | "textTools" | "telemetry" | "waveform" | "debug";
  label: string;
  adminOnly: boolean;
}

export const PROOFREADER_SIDE_PANEL_TABS: readonly SidePanelTab[] = [
  { id: "session", label: "Session", adminOnly: false },
  { id: "channels", label: "Audio", adminOnly: false },
  { id: "file", label: "TRM", adminOnly: false },
  { id: "structure", label: "Structure", adminOnly: false },
  { id: "textTools", label: "Text cleanup", adminOnly: false },
  { id: "telemetry", label: "Telemetry", adminOnly: false },
  { id: "waveform", label: "Peaks (admin)", adminOnly: true },
  { id: "debug", label: "Debug", adminOnly: true },
];

/** The tabs to list: the admin-only ones only while admin mode is allowed and enabled. */
export function visibleSidePanelTabs(adminAllowed: boolean, adminEnabled: boolean): SidePanelTab[] {
  return PROOFREADER_SIDE_PANEL_TABS.filter((t) => !t.adminOnly || (adminAllowed && adminEnabled));
}

function readRaw(key: string): string | null | undefined {
  try {
    if (typeof window === "undefined" || !window.localStorage) return undefined;
    return window.localStorage.getItem(key);
  } catch {
    return undefined;
  }
}

const defaultOn = (key: string) => readRaw(key) !== "0";
const defaultOff = (key: string) => readRaw(key) === "1";

export const readListenTrailPref = () => defaultOn(LISTEN_TRAIL_PREF_KEY);
export const readLinkWaveformPref = () => defaultOn(LINK_WAVEFORM_PREF_KEY);
export const readWordTimingsPref = () => defaultOff(WORD_TIMINGS_PREF_KEY);
export const readSmartAudioChannelsPref = () => defaultOff(SMART_AUDIO_CHANNELS_PREF_KEY);
export const readDoubleSpaceEditPref = () => defaultOff(DOUBLE_SPACE_EDIT_PREF_KEY);

export function writeProofreaderPref(key: string, on: boolean): void {
  try {
    window.localStorage.setItem(key, on ? "1" : "0");
  } catch {
    // a preference that cannot be stored still holds for this visit
  }
}
