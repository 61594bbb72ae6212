// The live output level of the page's audio element ("lvl"): an analyser on what is heard, read
// every animation frame while the element plays and until the shown level has fallen away. The
// bar is moved in place (no render per frame) by its clip, which needs no layout pass as a width
// would; its level is on the chip as data-level.
import { useEffect, useRef } from "react";
import { attachElementMeter, byteRms, useMediaPlatform } from "@/features/playback";

export const LEVEL_FFT_SIZE = 1024;
export const LEVEL_SMOOTHING = 0.78;
export const LEVEL_GAIN = 7.5;

/** The shown level: up at once to a louder value, otherwise falling smoothly. */
export function nextShownLevel(shown: number, fresh: number): number {
  const v = Math.min(1, Math.max(0, Number.isFinite(fresh) ? fresh : 0));
  return v > shown ? v : 0.82 * shown + 0.18 * v;
}

export const levelWidth = (level: number) => `${Math.max(4, Math.min(100, level * 100))}%`;

/** The bar's clip showing a level: the full-width bar cut to the level's width, its right end
 *  rounded as the bar's own corners are. */
export const levelClip = (level: number) => `inset(0 calc(100% - ${levelWidth(level)}) 0 0 round 0.25rem)`;

export function LevelChip({ audio, src }: { audio: HTMLAudioElement | null; src: string | null | undefined }) {
  const platform = useMediaPlatform();
  const chipRef = useRef<HTMLDivElement>(null);
  const barRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let written = "";
    // Written only when the text changes: a quiet passage costs no style work per frame.
    const show = (level: number) => {
      const text = level.toFixed(2);
      if (text === written) return;
      written = text;
      if (barRef.current) barRef.current.style.clipPath = levelClip(level);
      if (chipRef.current) chipRef.current.dataset.level = text;
    };
    show(0);
    if (!audio || !src) return;
    const meter = attachElementMeter(audio, platform.createAudioContext, { fftSize: LEVEL_FFT_SIZE, smoothing: LEVEL_SMOOTHING });
    if (!meter) return;
    let shown = 0;
    let frame = 0;
    let running = false;
    const tick = () => {
      meter.analyser.getByteTimeDomainData(meter.buf);
      shown = nextShownLevel(shown, byteRms(meter.buf) * LEVEL_GAIN);
      show(shown);
      // Paused and quiet: the loop rests until the next start.
      if (audio.paused && shown < 0.002) {
        running = false;
        show(0);
        return;
      }
      frame = platform.requestFrame(tick);
    };
    const start = () => {
      if (running) return;
      running = true;
      frame = platform.requestFrame(tick);
    };
    audio.addEventListener("play", start);
    if (!audio.paused) start();
    return () => {
      audio.removeEventListener("play", start);
      platform.cancelFrame(frame);
      meter.close();
      show(0);
    };
  }, [audio, src, platform]);

  return (
    <div ref={chipRef} className="flex w-16 shrink-0 items-center gap-1 text-[10px] text-muted-foreground" title="Live output level" data-level-chip="" data-level="0.00">
      <span>lvl</span>
      <div className="h-1.5 flex-1 overflow-hidden rounded bg-slate-800">
        <div ref={barRef} className="h-full w-full rounded bg-emerald-400" style={{ clipPath: levelClip(0) }} />
      </div>
    </div>
  );
}
