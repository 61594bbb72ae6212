// A level meter on a media element: its captured stream where the engine has one (the element's
// own way out is left untouched), otherwise the element's shared audio graph (one per element,
// so a meter never routes an element a second time).

import { mediaElementGraph } from "./mediaGraph";

export interface ElementMeter {
  analyser: AnalyserNode;
  buf: Uint8Array<ArrayBuffer>;
  close(): void;
}

export function hasCaptureStream(el: HTMLMediaElement): boolean {
  const c = el as HTMLMediaElement & { captureStream?: unknown; mozCaptureStream?: unknown };
  return typeof c.captureStream === "function" || typeof c.mozCaptureStream === "function";
}

/** The meter, or null when the element can be metered neither way. */
export function attachElementMeter(
  el: HTMLMediaElement,
  createContext: () => AudioContext,
  { fftSize, smoothing }: { fftSize: number; smoothing: number },
): ElementMeter | null {
  const capture = el as HTMLMediaElement & { captureStream?: () => MediaStream; mozCaptureStream?: () => MediaStream };
  const take = capture.captureStream ?? capture.mozCaptureStream;
  if (typeof take === "function") {
    let ctx: AudioContext | null = null;
    try {
      const stream = take.call(el);
      if (stream.getAudioTracks().length === 0) return null;
      ctx = createContext();
      const analyser = ctx.createAnalyser();
      analyser.fftSize = fftSize;
      analyser.smoothingTimeConstant = smoothing;
      ctx.createMediaStreamSource(stream).connect(analyser);
      void ctx.resume().catch(() => {});
      const c = ctx;
      return { analyser, buf: byteBuffer(analyser), close: () => void c.close().catch(() => {}) };
    } catch {
      void ctx?.close().catch(() => {});
      return null;
    }
  }
  try {
    const graph = mediaElementGraph(el, createContext);
    const m = graph.attachMeter(fftSize, smoothing);
    // Playback may have begun before the graph existed: wake its context now.
    void graph.resume().catch(() => {});
    return { analyser: m.analyser, buf: byteBuffer(m.analyser), close: () => m.detach() };
  } catch {
    return null;
  }
}

/** A buffer of the analyser's bin count. */
const byteBuffer = (a: AnalyserNode) => new Uint8Array(a.frequencyBinCount || Math.floor((a.fftSize || 0) / 2));

/** Root mean square of an analyser's time-domain bytes (128 is silence), 0–1. */
export function byteRms(buf: Uint8Array): number {
  if (buf.length === 0) return 0;
  let sum = 0;
  for (let k = 0; k < buf.length; k++) {
    const v = (buf[k]! - 128) / 128;
    sum += v * v;
  }
  return Math.sqrt(sum / buf.length);
}
