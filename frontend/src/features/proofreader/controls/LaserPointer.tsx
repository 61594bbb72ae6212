// A red marker that follows the pointer for presenting the proofreader on a shared screen. It
// takes no pointer events; moves are coalesced to one view update per displayed frame.
import { useEffect, useState } from "react";
import { useActionKeys } from "@/shared/keyboard/keymap";
import { type LaserContext, laserPointer, laserPointerOff } from "./paletteActions";

export interface LaserPointerProps {
  enabled: boolean;
  onEnabledChange: (enabled: boolean) => void;
}

interface Point {
  x: number;
  y: number;
}

const RED = "239, 68, 68";
const centre = (): Point => ({ x: window.innerWidth / 2, y: window.innerHeight / 2 });

const LASER_KEYS = [laserPointer, laserPointerOff];

export function LaserPointer({ enabled, onEnabledChange }: LaserPointerProps) {
  const [position, setPosition] = useState<Point>(centre);
  useActionKeys<LaserContext>(LASER_KEYS, { laserPointerOn: enabled, onToggleLaserPointer: () => onEnabledChange(!enabled) });

  useEffect(() => {
    if (!enabled) return;
    setPosition(centre());
    let pending: Point | null = null;
    let frame: number | null = null;
    const flush = () => {
      frame = null;
      if (pending) setPosition(pending);
      pending = null;
    };
    const queue = (p: Point) => {
      pending = p;
      if (frame === null) frame = window.requestAnimationFrame(flush);
    };
    const onMouse = (e: MouseEvent) => queue({ x: e.clientX, y: e.clientY });
    const onTouch = (e: TouchEvent) => {
      const t = e.touches[0];
      if (t) queue({ x: t.clientX, y: t.clientY });
    };
    window.addEventListener("mousemove", onMouse, { passive: true });
    window.addEventListener("touchmove", onTouch, { passive: true });
    return () => {
      window.removeEventListener("mousemove", onMouse);
      window.removeEventListener("touchmove", onTouch);
      if (frame !== null) window.cancelAnimationFrame(frame);
    };
  }, [enabled]);

  if (!enabled) return null;
  return (
    <>
      <div
        aria-hidden="true"
        data-laser-marker=""
        className="pointer-events-none fixed z-[200]"
        style={{ left: position.x, top: position.y, width: 0, height: 0 }}
      >
        <span className="absolute" style={{ left: -48, top: -0.5, width: 96, height: 1, background: `rgba(${RED}, 0.35)` }} />
        <span className="absolute" style={{ left: -0.5, top: -48, width: 1, height: 96, background: `rgba(${RED}, 0.35)` }} />
        <span
          className="absolute rounded-full"
          style={{ left: -16, top: -16, width: 32, height: 32, border: `1px solid rgba(${RED}, 0.3)`, animation: "qeb-laser-pulse 2s ease-in-out infinite" }}
        />
        <span
          className="absolute rounded-full"
          style={{
            left: -6,
            top: -6,
            width: 12,
            height: 12,
            background: `rgb(${RED})`,
            boxShadow: `0 0 14px 4px rgba(${RED}, 0.85), 0 0 28px 8px rgba(${RED}, 0.35), 0 0 0 2px rgba(255, 255, 255, 0.9)`,
          }}
        />
        <span className="absolute rounded-full bg-white" style={{ left: -2, top: -2, width: 4, height: 4 }} />
        <style>{"@keyframes qeb-laser-pulse { 0%, 100% { opacity: 1 } 50% { opacity: 0.5 } }"}</style>
      </div>
      <div
        role="status"
        data-laser-badge=""
        className="pointer-events-none fixed z-[200] rounded-md border border-red-500/40 bg-black/70 px-2 py-1 text-xs text-white"
        style={{ left: "0.75rem", top: "calc(var(--proofreader-sticky-height, 4.5rem) + 0.5rem)" }}
      >
        Laser pointer · <span className="text-white/60">Esc off</span> ·{" "}
        <span className="text-white/60">⌘⇧L</span> / <span className="text-white/60">Ctrl+Shift+L</span> toggle
      </div>
    </>
  );
}
