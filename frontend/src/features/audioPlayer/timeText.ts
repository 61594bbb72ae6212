// Time texts of the player. The playhead label and short lengths follow the proofreader's word
// helpers; they live here until those helpers are shared through the domain layer.

const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const pad = (n: number, w = 2) => String(n).padStart(w, "0");

export function parseIsoMillis(text: string | null | undefined): number | null {
  if (!text) return null;
  const ms = Date.parse(text);
  return Number.isFinite(ms) ? ms : null;
}

/** mm:ss.mmm (hh: when needed); with a base, the local wall-clock time of that moment. */
export function formatPlayheadTime(t: number, base?: number | null): string {
  if (isNum(base)) {
    const d = new Date(base + (isNum(t) ? t : 0) * 1000);
    return `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}.${pad(d.getMilliseconds(), 3)}`;
  }
  if (!isNum(t) || t < 0) return "00:00.000";
  const total = Math.floor(t * 1000 + 0.000001);
  const h = Math.floor(total / 3_600_000);
  const m = Math.floor(total / 60_000) % 60;
  const s = Math.floor(total / 1000) % 60;
  const ms = total % 1000;
  return h > 0 ? `${pad(h)}:${pad(m)}:${pad(s)}.${pad(ms, 3)}` : `${pad(m)}:${pad(s)}.${pad(ms, 3)}`;
}

export function formatDurationShort(t: number): string {
  if (!isNum(t) || t < 0) return "0.0s";
  if (t < 60) return `${t.toFixed(1)}s`;
  return `${Math.floor(t / 60)}m ${Math.floor(t % 60)}s`;
}

/** m:ss; "0:00" for a time that is not finite. */
export function formatClock(t: number): string {
  if (!isNum(t)) return "0:00";
  const s = Math.max(0, Math.floor(t));
  return `${Math.floor(s / 60)}:${pad(s % 60)}`;
}
