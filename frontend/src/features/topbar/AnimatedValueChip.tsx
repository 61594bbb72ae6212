import { AnimatePresence, motion } from "motion/react";
import { useEffect, useRef } from "react";

export const FLIP_EASE = [0.22, 1, 0.36, 1] as const;

/** A split-flap style chip: the value trimmed and upper-cased ("—" when empty). A new value flips
 *  the old one away before it flips in; the first value shows without animation. Its tooltip is
 *  the whole value as written, so a cut file name can still be read (and in its own case). */
export function AnimatedValueChip({ value, className = "", delayMs = 0 }: { value: string; className?: string; delayMs?: number }) {
  const full = value.trim() || "—";
  const shown = full.toUpperCase();
  const mounted = useRef(false);
  useEffect(() => {
    mounted.current = true;
  }, []);
  const transition = { duration: 0.42, ease: FLIP_EASE };

  return (
    <span
      title={full}
      data-chip
      className={`relative inline-flex h-6 min-w-0 items-center overflow-hidden rounded bg-black/60 px-2 font-mono text-[11px] leading-none text-white/85 [perspective:400px] ${className}`}
    >
      {/* The faint line across the middle of a split-flap tile. */}
      <span aria-hidden="true" className="pointer-events-none absolute inset-x-0 top-1/2 h-px bg-white/10" />
      <AnimatePresence mode="wait" initial={false}>
        <motion.span
          key={shown}
          data-chip-text
          className="block truncate"
          initial={mounted.current ? { rotateX: -90, opacity: 0.25, y: -4 } : false}
          animate={{ rotateX: 0, opacity: 1, y: 0, transition }}
          exit={{ rotateX: 90, opacity: 0, y: 4, transition: { ...transition, delay: delayMs / 1000 } }}
        >
          {shown}
        </motion.span>
      </AnimatePresence>
    </span>
  );
}
