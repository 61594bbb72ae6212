// The page's reviewer preferences: read once when the page opens with the preference's own reader
// (proofreaderPrefs), written back as "1" or "0" after every change.
import { useCallback, useState } from "react";
import {
  DOUBLE_SPACE_EDIT_PREF_KEY,
  LINK_WAVEFORM_PREF_KEY,
  LISTEN_TRAIL_PREF_KEY,
  readDoubleSpaceEditPref,
  readLinkWaveformPref,
  readListenTrailPref,
  readSmartAudioChannelsPref,
  readWordTimingsPref,
  SMART_AUDIO_CHANNELS_PREF_KEY,
  WORD_TIMINGS_PREF_KEY,
  writeProofreaderPref,
} from "../state/proofreaderPrefs";

export const PREFS = {
  listenTrail: { key: LISTEN_TRAIL_PREF_KEY, read: readListenTrailPref },
  linkWaveform: { key: LINK_WAVEFORM_PREF_KEY, read: readLinkWaveformPref },
  wordTimings: { key: WORD_TIMINGS_PREF_KEY, read: readWordTimingsPref },
  smartChannels: { key: SMART_AUDIO_CHANNELS_PREF_KEY, read: readSmartAudioChannelsPref },
  doubleSpace: { key: DOUBLE_SPACE_EDIT_PREF_KEY, read: readDoubleSpaceEditPref },
} as const;

export type PrefName = keyof typeof PREFS;

export function usePreference(name: PrefName): [boolean, (on: boolean) => void] {
  const { key, read } = PREFS[name];
  const [value, setValue] = useState(read);
  const set = useCallback(
    (on: boolean) => {
      setValue(on);
      writeProofreaderPref(key, on);
    },
    [key],
  );
  return [value, set];
}
