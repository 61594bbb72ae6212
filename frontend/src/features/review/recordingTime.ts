// A recording's start time written into its file name as _YYYYMMDD-HHMM_ (local time).

export type DetectedRecordingTime =
  | { detected: false }
  | { detected: true; timestamp: Date; rawMatch: string; year: number; month: number; day: number; hour: number; minute: number };

const STAMP = /_(\d{4})(\d{2})(\d{2})-(\d{2})(\d{2})_/;

export function parseRecordingTimeFromFilename(name: string | null | undefined): DetectedRecordingTime {
  const m = name ? STAMP.exec(name) : null;
  if (!m) return { detected: false };
  const [year, month, day, hour, minute] = m.slice(1).map(Number) as [number, number, number, number, number];
  if (year < 1900 || year > 2100 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59) return { detected: false };
  // Built from parts, never parsed from text; a day the month lacks rolls over and is refused.
  const timestamp = new Date(year, month - 1, day, hour, minute, 0, 0);
  if (timestamp.getFullYear() !== year || timestamp.getMonth() !== month - 1 || timestamp.getDate() !== day) return { detected: false };
  return { detected: true, timestamp, rawMatch: m[0], year, month, day, hour, minute };
}

/** 03/14/2024, 09:05:00 */
export function formatDetectedTime(d: Date): string {
  return d.toLocaleString("en-US", { year: "numeric", month: "2-digit", day: "2-digit", hour: "2-digit", minute: "2-digit", second: "2-digit", hour12: false, hourCycle: "h23" });
}

/** The prompt is pointless when the stored start is already within a minute of the detected one. */
export function startAlreadySet(detected: Date, currentStartIso: string | null | undefined): boolean {
  if (!currentStartIso) return false;
  const current = Date.parse(currentStartIso);
  return Number.isFinite(current) && Math.abs(current - detected.getTime()) < 60_000;
}
