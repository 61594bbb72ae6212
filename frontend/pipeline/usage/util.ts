export type PlainObject = Record<string, unknown>;

export function isPlainObject(v: unknown): v is PlainObject {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

export function nonEmptyText(v: unknown): string | undefined {
  return typeof v === "string" && v !== "" ? v : undefined;
}

export function isNumber(v: unknown): v is number {
  return typeof v === "number" && !Number.isNaN(v);
}

/** The `aiUsage` rows of step metadata: a list as is, a single value as a one-element list. */
export function usageRowsOf(metadata: unknown): unknown[] {
  if (!isPlainObject(metadata)) return [];
  const rows = metadata.aiUsage;
  if (Array.isArray(rows)) return rows;
  if (rows === undefined || rows === null) return [];
  return [rows];
}

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
