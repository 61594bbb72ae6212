// A 2D context that records what is drawn (jsdom has no canvas), for tests and benchmarks.

export interface DrawnRect {
  x: number;
  y: number;
  w: number;
  h: number;
  fill: string;
  alpha: number;
}

export class RecordingContext {
  fillStyle: string = "#000";
  strokeStyle: string = "#000";
  globalAlpha = 1;
  lineWidth = 1;
  rects: DrawnRect[] = [];
  lines: { x: number; stroke: string }[] = [];
  clears = 0;
  /** The widths of the areas cleared, in order. */
  clearedWidths: number[] = [];
  private pathX = 0;
  fillRect(x: number, y: number, w: number, h: number) {
    this.rects.push({ x, y, w, h, fill: String(this.fillStyle), alpha: this.globalAlpha });
  }
  /** Drops what the area touches. One from the origin drops everything: the recorder does not
   *  know the canvas's size, and a resize before it clears the canvas anyway. */
  clearRect(x?: number, y?: number, w?: number) {
    this.clears++;
    if (x === undefined || w === undefined || (x <= 0 && (y ?? 0) <= 0)) {
      this.rects = [];
      this.lines = [];
      return;
    }
    this.clearedWidths.push(w);
    const touched = (a: number, b: number) => b >= x && a <= x + w;
    this.rects = this.rects.filter((r) => !touched(r.x, r.x + r.w));
    this.lines = this.lines.filter((l) => !touched(l.x, l.x));
  }
  setTransform() {}
  save() {}
  restore() {}
  setLineDash() {}
  private pending: { x: number; y: number; w: number; h: number }[] = [];
  beginPath() {
    this.pending = [];
  }
  rect(x: number, y: number, w: number, h: number) {
    this.pending.push({ x, y, w, h });
  }
  /** A filled path counts as its rectangles, each in the fill style of the moment. */
  fill() {
    for (const r of this.pending) this.rects.push({ ...r, fill: String(this.fillStyle), alpha: this.globalAlpha });
    this.pending = [];
  }
  moveTo(x: number) {
    this.pathX = x;
  }
  lineTo() {}
  stroke() {
    this.lines.push({ x: this.pathX, stroke: String(this.strokeStyle) });
  }
  fillText() {}
  /** Rectangles of one colour. */
  filled(fill: string): DrawnRect[] {
    return this.rects.filter((r) => r.fill === fill);
  }
}

/** Makes every canvas hand out its own recorder; returns the recorder of a canvas. */
export function installRecordingCanvas(): (canvas: HTMLCanvasElement) => RecordingContext {
  const contexts = new WeakMap<HTMLCanvasElement, RecordingContext>();
  HTMLCanvasElement.prototype.getContext = function getContext(this: HTMLCanvasElement) {
    let ctx = contexts.get(this);
    if (!ctx) {
      ctx = new RecordingContext();
      contexts.set(this, ctx);
    }
    return ctx as unknown as CanvasRenderingContext2D;
  } as unknown as typeof HTMLCanvasElement.prototype.getContext;
  return (canvas) => canvas.getContext("2d") as unknown as RecordingContext;
}

/** Gives every element the same box (jsdom lays nothing out). */
export function stubElementBox(width: number, height = 64, left = 0) {
  HTMLElement.prototype.getBoundingClientRect = function () {
    return { x: left, y: 0, left, top: 0, width, height, right: left + width, bottom: height, toJSON() {} } as DOMRect;
  };
}
