// Checkpoints of the listen-only player, kept in the transcript's `checkpointsJson` column.

import type { InsightCheckpoint } from "@/features/review";

export type PlayerCheckpoint = InsightCheckpoint;

/** The stored list; anything but a JSON array gives none. Entries without an id get
 *  "cp_<ms>"; several of them in one list get "_<n>" after the first, so a later change or
 *  removal by id touches one checkpoint only. Entries whose time is not a finite number drop. */
export function parseCheckpoints(text: string | null | undefined, nowMs: number = Date.now()): PlayerCheckpoint[] {
  if (typeof text !== "string" || text.trim() === "") return [];
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(raw)) return [];
  const out: PlayerCheckpoint[] = [];
  const taken = new Set<string>();
  let unnamed = 0;
  for (const entry of raw) {
    if (!entry || typeof entry !== "object") continue;
    const e = entry as { id?: unknown; time?: unknown; note?: unknown };
    const time = e.time === undefined || e.time === null ? 0 : Number(e.time);
    if (!Number.isFinite(time)) continue;
    let id: string;
    if (e.id !== undefined && e.id !== null && String(e.id) !== "") id = String(e.id);
    else {
      id = unnamed === 0 ? `cp_${nowMs}` : `cp_${nowMs}_${unnamed}`;
      unnamed++;
      while (taken.has(id)) id = `cp_${nowMs}_${unnamed++}`;
    }
    taken.add(id);
    const cp: PlayerCheckpoint = { id, time };
    if (typeof e.note === "string") cp.note = e.note;
    out.push(cp);
  }
  return out;
}

export function serializeCheckpoints(list: readonly PlayerCheckpoint[]): string {
  return JSON.stringify(list.map((c) => ({ id: c.id, time: c.time, note: c.note })));
}

/** "cp_<ms>_<five base-36 characters>". */
export function newCheckpointId(nowMs: number = Date.now(), random: () => number = Math.random): string {
  let tail = "";
  while (tail.length < 5) tail += Math.floor(random() * 36).toString(36);
  return `cp_${nowMs}_${tail}`;
}
