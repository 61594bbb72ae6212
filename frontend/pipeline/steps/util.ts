// Helpers shared by the pipeline steps.

import { QEB_EMIT_METADATA_KEY, type EmitMetadataEvent } from "../engine/types.ts";
import { isNumber, isPlainObject, type PlainObject } from "../usage/util.ts";

export interface StepOverrides {
  /** Replaces the step's id (the recipe builder labels steps with ids of its own). */
  id?: string;
  /** Replaces the step's fixed parents; [] or absent keeps the class's own. */
  dependsOn?: string[];
}

/**
 * Maps `items` through `fn` with at most `limit` calls in flight. Results keep
 * the list's order; the first failure fails the map (calls already started
 * still run to their end, none is started after it).
 */
export async function mapBounded<T, R>(
  items: readonly T[],
  limit: number,
  fn: (item: T, index: number) => Promise<R>,
): Promise<R[]> {
  const results = new Array<R>(items.length);
  const workers = Math.max(1, Math.min(Math.floor(limit) || 1, items.length));
  let next = 0;
  let failed = false;
  const worker = async (): Promise<void> => {
    while (!failed && next < items.length) {
      const i = next++;
      try {
        results[i] = await fn(items[i], i);
      } catch (err) {
        failed = true;
        throw err;
      }
    }
  };
  if (items.length === 0) return results;
  await Promise.all(Array.from({ length: workers }, worker));
  return results;
}

/** The last path component (either separator), or the fallback when there is none. */
export function baseName(path: string, fallback = ""): string {
  const name = path.split(/[\\/]/).pop() ?? "";
  return name || fallback;
}

export function lowerExt(path: string): string {
  const name = baseName(path);
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot).toLowerCase();
}

/** Plain code-unit order: the same on every machine, whatever the locale. */
export function codeUnitSort(paths: readonly string[]): string[] {
  return [...paths].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

/** A number read from a number or a numeric text (ffprobe writes durations as text); else undefined. */
export function numberFrom(v: unknown): number | undefined {
  if (isNumber(v) && Number.isFinite(v)) return v;
  if (typeof v === "string" && v.trim() !== "") {
    const n = Number(v);
    if (Number.isFinite(n)) return n;
  }
  return undefined;
}

/** Duration of ffprobe JSON: format.duration, else format.Duration; undefined when unreadable. */
export function probeDuration(probe: unknown): number | undefined {
  if (!isPlainObject(probe) || !isPlainObject(probe.format)) return undefined;
  return numberFrom(probe.format.duration) ?? numberFrom(probe.format.Duration);
}

export function emitOf(metadata: PlainObject | undefined): EmitMetadataEvent | undefined {
  const fn = metadata?.[QEB_EMIT_METADATA_KEY];
  return typeof fn === "function" ? (fn as EmitMetadataEvent) : undefined;
}

/** The execution id trimmed, or null when absent or blank. */
export function trimmedId(id: unknown): string | null {
  if (typeof id !== "string") return null;
  const t = id.trim();
  return t === "" ? null : t;
}

export function fixed1(n: number): string {
  return (Number.isFinite(n) ? n : 0).toFixed(1);
}

export function applyOverrides(step: { id: string; dependsOn?: string[] }, overrides: StepOverrides): void {
  if (typeof overrides.id === "string" && overrides.id !== "") step.id = overrides.id;
  if (Array.isArray(overrides.dependsOn) && overrides.dependsOn.length > 0) step.dependsOn = [...overrides.dependsOn];
}

export function pathOf(item: unknown): string | undefined {
  if (typeof item === "string") return item;
  if (isPlainObject(item) && typeof item.filePath === "string") return item.filePath;
  return undefined;
}

/** Every chunk file and series below is of one of these channel lists. */
export const CHANNEL_LIST_COUNT = 4;
