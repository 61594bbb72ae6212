// Times full redraws of the waveform views (composite + four lanes) and playhead-only repaints
// in the real engine, on canvases of the page's sizes. Run by the playback benchmark.

import { channelLaneColor } from "../channelColors";
import type { ChannelPeakArrays } from "../channelConfig";
import { compositeWindow, loudestPeak, type ChannelPeakLayer } from "../waveform/waveformMath";
import { drawCompositeBase, drawCompositeOverlay, drawLane, drawLanePlayhead, prepareCanvas } from "../waveform/waveformDraw";

export interface RedrawFigures {
  bins: number;
  channels: number;
  fullRedrawMs: { median: number; p95: number; max: number };
  playheadOnlyMs: { median: number; p95: number; max: number };
}

const stats = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return { median: s[Math.floor(s.length / 2)]!, p95: s[Math.floor(s.length * 0.95)]!, max: s[s.length - 1]! };
};

export function benchRedraw(peaks: ChannelPeakArrays, rounds = 30, compositeWidth = 1200, laneWidth = 1100): RedrawFigures {
  const entries = Object.entries(peaks).map(([k, p]) => ({ ch: Number(k), p }));
  const layers: ChannelPeakLayer[] = entries.map(({ ch, p }) => ({
    min: p.min, max: p.max, duration: p.duration, color: channelLaneColor(ch), enabled: true, label: `Ch ${ch + 1}`, channelIndex: ch, volume: 1,
  }));
  const duration = layers[0]?.duration ?? 0;
  const host = document.createElement("div");
  host.style.cssText = "position:fixed;left:0;top:0;opacity:0;pointer-events:none";
  document.body.appendChild(host);
  const canvas = (w: number, h: number) => {
    const c = document.createElement("canvas");
    c.style.width = `${w}px`;
    c.style.height = `${h}px`;
    host.appendChild(c);
    return prepareCanvas(c, w, h)!;
  };
  const base = canvas(compositeWidth, 72);
  const overlay = canvas(compositeWidth, 72);
  const lanes = layers.map(() => ({ base: canvas(laneWidth, 40), head: canvas(laneWidth, 40) }));
  const win = compositeWindow(duration, layers);
  const full: number[] = [];
  const head: number[] = [];
  try {
    for (let r = 0; r < rounds; r++) {
      const t = (duration * r) / rounds;
      const t0 = performance.now();
      // A full redraw: the loudest value is recomputed, as when the layers or the window change.
      drawCompositeBase(base, { layers, win, width: compositeWidth, height: 72, bgColor: "#0f172a", boost: 2.6, selection: null, peak: loudestPeak(layers, win) });
      drawCompositeOverlay(overlay, { win, width: compositeWidth, height: 72, currentTime: t, markerTime: null });
      layers.forEach((l, i) => {
        drawLane(lanes[i]!.base, l, { width: laneWidth, height: 40, color: l.color, enabled: true });
        drawLanePlayhead(lanes[i]!.head, { width: laneWidth, height: 40, time: t, length: duration });
      });
      // Reading a pixel makes the engine finish the drawing inside the timed span.
      base.getImageData(0, 0, 1, 1);
      lanes.at(-1)?.base.getImageData(0, 0, 1, 1);
      full.push(performance.now() - t0);

      const t1 = performance.now();
      drawCompositeOverlay(overlay, { win, width: compositeWidth, height: 72, currentTime: t + 0.016, markerTime: null });
      lanes.forEach((l) => drawLanePlayhead(l.head, { width: laneWidth, height: 40, time: t + 0.016, length: duration }));
      overlay.getImageData(0, 0, 1, 1);
      head.push(performance.now() - t1);
    }
  } finally {
    host.remove();
  }
  return { bins: layers[0]?.min.length ?? 0, channels: layers.length, fullRedrawMs: stats(full), playheadOnlyMs: stats(head) };
}
