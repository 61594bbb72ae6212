// The page's reviewer preferences: read once when the page opens, written back as "1" or "0".
import { useCallback, useState } from "react";

export const PREF_KEYS = {
  listenTrail: "qeb-proofreader-listen-trail",
  wordTimings: "qeb-proofreader-word-timings",
  smartChannels: "qeb-proofreader-smart-audio-chs",
  doubleSpace: "qeb-proofreader-double-space-play-pause-edit",
  linkWaveform: "qeb_link_waveform_visible_transcript",
} as const;

function read(key: string, fallback: boolean): boolean {
  try {
    const v = window.localStorage.getItem(key);
    return v === null ? fallback : v === "1" || v === "true";
  } catch {
    return fallback;
  }
}

export function usePreference(key: string, fallback: boolean): [boolean, (on: boolean) => void] {
  const [value, setValue] = useState(() => read(key, fallback));
  const set = useCallback(
    (on: boolean) => {
      setValue(on);
      try {
        window.localStorage.setItem(key, on ? "1" : "0");
      } catch {
        /* a refused write only loses the preference */
      }
    },
    [key],
  );
  return [value, set];
}
