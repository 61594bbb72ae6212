// How the TRM metadata panel writes the prober's decimal texts.

const num = (v: unknown): number | null => {
  if (v === null || v === undefined || v === "") return null;
  const n = typeof v === "number" ? v : Number(v);
  return Number.isFinite(n) ? n : null;
};

const pad2 = (n: number) => String(n).padStart(2, "0");

/** Seconds as HH:MM:SS (5025.7 → 01:23:45); "--:--:--" when unreadable. */
export function formatTrmDuration(value: unknown): string {
  const s = num(value);
  if (s === null) return "--:--:--";
  return `${pad2(Math.floor(s / 3600))}:${pad2(Math.floor((s % 3600) / 60))}:${pad2(Math.floor(s % 60))}`;
}

export function formatTrmSize(value: unknown): string {
  const v = num(value);
  if (v === null) return "--";
  const n = Math.trunc(v);
  if (n < 1024) return `${n} B`;
  if (n < 1024 ** 2) return `${(n / 1024).toFixed(2)} KB`;
  if (n < 1024 ** 3) return `${(n / 1024 ** 2).toFixed(2)} MB`;
  return `${(n / 1024 ** 3).toFixed(2)} GB`;
}

export function formatTrmBitRate(value: unknown): string {
  const v = num(value);
  return v === null ? "--" : `${Math.round(Math.trunc(v) / 1000)} kbps`;
}

export function formatSampleRate(value: unknown): string {
  const v = num(value);
  return v === null ? "--" : `${Math.trunc(v) / 1000} kHz`;
}

/** "encoder_name" → "Encoder Name" */
export const tagLabel = (name: string) => name.replace(/_/g, " ").replace(/\b\w/g, (c) => c.toUpperCase());
