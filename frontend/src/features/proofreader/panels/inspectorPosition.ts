// Where the word-JSON inspector sits: remembered across transcripts, clamped only while dragged.

export interface PanelPosition {
  left: number;
  top: number;
}

export const INSPECTOR_POS_KEY = "qeb-proofreader-json-inspector-pos";

interface Viewport {
  width: number;
  height: number;
}

const viewport = (): Viewport =>
  typeof window === "undefined" ? { width: 1200, height: 800 } : { width: window.innerWidth, height: window.innerHeight };

/** The panel's drawn width: 28rem, or the window less 2rem when that is narrower. */
export const panelWidth = (view: Viewport = viewport()) => Math.min(448, view.width - 32);

/** Near the right edge, with the whole panel (and its buttons) in view. */
export function defaultPosition(): PanelPosition {
  if (typeof window === "undefined") return { left: 24, top: 120 };
  const { width, height } = viewport();
  return { left: Math.max(16, width - panelWidth() - 16), top: Math.max(80, height * 0.35) };
}

/** Where the panel opens: the stored place pulled into the window (a place stored on a wider
 *  screen could otherwise leave the title bar, and so the only way to drag it back, off screen). */
export function openingPosition(storage: Pick<Storage, "getItem"> | null): PanelPosition {
  return clampDrag(readPosition(storage), { width: panelWidth(), height: 240 });
}

/** The stored position when it parses with two numbers; otherwise the default. */
export function readPosition(storage: Pick<Storage, "getItem"> | null): PanelPosition {
  try {
    const raw = storage?.getItem(INSPECTOR_POS_KEY);
    const value: unknown = raw ? JSON.parse(raw) : null;
    if (value && typeof value === "object") {
      const { left, top } = value as Record<string, unknown>;
      if (typeof left === "number" && typeof top === "number" && Number.isFinite(left) && Number.isFinite(top)) return { left, top };
    }
  } catch {
    /* unreadable: the default */
  }
  return defaultPosition();
}

export function storePosition(storage: Pick<Storage, "setItem"> | null, pos: PanelPosition): void {
  try {
    storage?.setItem(INSPECTOR_POS_KEY, JSON.stringify(pos));
  } catch {
    /* a full or refused storage only loses the remembered place */
  }
}

/** Keeps the panel 8 px inside the window; a window smaller than the panel pins it at 8. */
export function clampDrag(pos: PanelPosition, size: { width: number; height: number }, view: Viewport = viewport()): PanelPosition {
  const clamp = (v: number, max: number) => Math.max(8, Math.min(v, max));
  return { left: clamp(pos.left, view.width - size.width - 8), top: clamp(pos.top, view.height - size.height - 8) };
}

/** Two-space JSON, or the value's plain text when it cannot be written as JSON (a cycle). */
export function payloadText(payload: unknown): string {
  try {
    const text = JSON.stringify(payload, null, 2);
    return text === undefined ? String(payload) : text;
  } catch {
    return String(payload);
  }
}
