// One audio graph per media element. An element can be routed into a graph only once, and the
// web view offers no capture stream, so every part that needs the main element's sound (the
// channel splitter of a recorder file, a level meter) shares this graph: one context, one source.
// Once routed, the element is heard only through the graph, so the source always reaches the
// output exactly once: straight, or through whoever has claimed it (the splitter).

export interface MediaElementGraph {
  readonly context: AudioContext;
  readonly source: MediaElementAudioSourceNode;
  /** Takes the source's way to the output; the release gives it back. The claimer sends what it
   *  makes heard into `output`, never straight to the destination, so the meter reads it too. */
  claimOutput(): () => void;
  /** The way to the speakers, through the meter's analyser. */
  readonly output: AudioNode;
  /** The analyser on the way out: it reads what is heard, straight from the element or through
   *  whoever has claimed the output (the splitter). */
  attachMeter(fftSize?: number, smoothing?: number): { analyser: AnalyserNode; detach(): void };
  /** Resumes a suspended context (contexts made without a user gesture start suspended). */
  resume(): Promise<void>;
}

const graphs = new WeakMap<HTMLMediaElement, MediaElementGraph>();

export function existingMediaGraph(el: HTMLMediaElement): MediaElementGraph | null {
  return graphs.get(el) ?? null;
}

/** The element's graph, made on first use and kept for the element's life. Throws when the
 *  element cannot be routed (for example when something else has routed it already). */
export function mediaElementGraph(el: HTMLMediaElement, createContext: () => AudioContext): MediaElementGraph {
  const known = graphs.get(el);
  if (known) return known;
  const context = createContext();
  let source: MediaElementAudioSourceNode;
  try {
    source = context.createMediaElementSource(el);
  } catch (e) {
    void context.close().catch(() => {});
    throw e;
  }
  // The straight way out runs through an analyser, so a meter reads what is heard without a
  // second branch (a branch ending in a silent gain reads nothing in the web view).
  const tap = context.createAnalyser();
  tap.connect(context.destination);
  let claims = 0;
  let direct = false;
  const setDirect = (on: boolean) => {
    if (on === direct) return;
    direct = on;
    if (on) source.connect(tap);
    else source.disconnect(tap);
  };
  setDirect(true);

  const resume = async () => {
    if (context.state === "suspended") await context.resume();
  };
  // Every start of the element wakes the context, whoever built on the graph.
  el.addEventListener("play", () => void resume().catch(() => {}));

  const graph: MediaElementGraph = {
    context,
    source,
    output: tap,
    claimOutput() {
      claims++;
      setDirect(false);
      let released = false;
      return () => {
        if (released) return;
        released = true;
        claims--;
        if (claims === 0) setDirect(true);
      };
    },
    attachMeter(fftSize = 256, smoothing = 0.8) {
      tap.fftSize = fftSize;
      tap.smoothingTimeConstant = smoothing;
      return { analyser: tap, detach() {} };
    },
    resume,
  };
  graphs.set(el, graph);
  return graph;
}

/** Closes the graph of an element that is being thrown away (a preview's own element). */
export function closeMediaGraph(el: HTMLMediaElement): void {
  const g = graphs.get(el);
  if (!g) return;
  graphs.delete(el);
  void g.context.close().catch(() => {});
}
