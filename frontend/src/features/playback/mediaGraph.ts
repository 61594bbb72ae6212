// One audio graph per media element. An element can be routed into a graph only once, and the
// web view offers no capture stream, so every part that needs the main element's sound (the
// channel splitter of a recorder file, a level meter) shares this graph: one context, one source.
// Once routed, the element is heard only through the graph, so the source always reaches the
// output exactly once: straight, or through whoever has claimed it (the splitter).
//
// A routed element runs ahead of its sound: the engine hands the graph the element's samples
// through a queue about a second long, and the element's currentTime is that of the newest
// sample queued, not of the one heard (in the web view: ~1.05 s after every start, for MP3,
// WAV, M4A and raw AAC alike; a seek flushes the queue and the sound lands exactly). So the
// graph keeps the position heard itself, from the graph's clock since the sound last started
// from a known place, and a pause cuts the queued tail (the sound stops at once and the next
// start plays on from what was last heard, not a second later).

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
  /** The element's position as heard through the graph (its currentTime runs ahead of it). */
  position(): number;
}

/** Where the sound last started from a known place: element position, graph time, speed. */
export interface SoundAnchor {
  pos: number;
  at: number;
  rate: number;
}

/** The position heard: the anchor moved on by the graph's clock, never past what the element
 *  has queued (`reported`); an element moved back before its anchor is taken as it reports. */
export function heardPosition(anchor: SoundAnchor | null, reported: number, graphTime: number): number {
  if (!anchor || !(reported >= anchor.pos)) return reported;
  return Math.min(reported, anchor.pos + anchor.rate * Math.max(0, graphTime - anchor.at));
}

/** A pause this close to the element's end is its end. */
const END_SLACK_SEC = 0.25;

/** A pause this close to the position heard leaves the element where it is. */
const TRIM_TOLERANCE_SEC = 0.05;

/** Calls `f` with each position set on the element (its own currentTime setter, wrapped). */
function onSeekAsked(el: HTMLMediaElement, f: (t: number) => void): void {
  let owner: object | null = el;
  let d: PropertyDescriptor | undefined;
  while (owner && !(d = Object.getOwnPropertyDescriptor(owner, "currentTime"))) owner = Object.getPrototypeOf(owner) as object | null;
  const get = d?.get;
  const set = d?.set;
  // A plain value (a test's stand-in) has no setter to wrap: its jumps are seen by their events.
  if (!get || !set) return;
  Object.defineProperty(el, "currentTime", {
    configurable: true,
    get: () => get.call(el) as number,
    set: (v: number) => {
      set.call(el, v);
      f(Number(v));
    },
  });
}

/** Follows the element's starts, stops, jumps and speed changes to keep the position heard. */
function trackHeardPosition(el: HTMLMediaElement, context: AudioContext): () => number {
  let anchor: SoundAnchor | null = null;
  // The element's position while it stands (read before a start: once started it reads ahead).
  let rest = el.currentTime;
  const now = () => context.currentTime;
  const heard = () => heardPosition(anchor, el.currentTime, now());
  const start = (pos: number, rate = el.playbackRate) => (anchor = { pos, at: now(), rate });
  if (!el.paused) start(el.currentTime);

  // Where a start begins is read as it is asked for: by the "play" event the element already
  // reads ahead (a jump made before the graph saw it, too, is caught here).
  const play = el.play;
  el.play = function (this: HTMLMediaElement) {
    if (el.paused) rest = el.currentTime;
    return play.call(this);
  };
  const on = (type: string, f: () => void) => el.addEventListener(type, f);
  on("play", () => start(rest));
  // No hold on "waiting": a start after a jump made while paused says "waiting" and never
  // "playing" in the web view, although it plays at once. A true stall runs the clock ahead
  // of the sound, at most up to what the element has queued.
  on("ratechange", () => anchor && start(heard()));
  // A jump flushes the queue: the sound goes on from the target once the jump is done. The
  // target is taken as it is asked for: by its "seeking" event a playing element reads ahead.
  let asked: number | null = null;
  const jumpTo = (t: number) => {
    rest = t;
    if (anchor) start(t, 0);
  };
  onSeekAsked(el, (t) => {
    asked = t;
    jumpTo(t);
  });
  // The engine's own jumps (a start over from the end) are seen here only.
  on("seeking", () => asked === null && jumpTo(el.currentTime));
  on("seeked", () => {
    asked = null;
    if (el.paused) rest = el.currentTime;
    else if (anchor) start(anchor.pos);
  });
  on("pause", () => {
    // At the end the queued sound plays out: the clock runs on up to the end. (The pause of an
    // ending element may come before it says it has ended.)
    if (el.ended || el.currentTime >= el.duration - END_SLACK_SEC) return void (rest = el.currentTime);
    const h = heard();
    anchor = null;
    rest = h;
    // Cuts the queued tail and leaves the element at the sound's last position.
    if (Math.abs(el.currentTime - h) > TRIM_TOLERANCE_SEC) el.currentTime = h;
  });
  on("emptied", () => {
    anchor = null;
    rest = 0;
  });
  on("loadedmetadata", () => {
    if (el.paused) rest = el.currentTime;
  });
  // Started, but the start not yet seen here (another listener of "play" asks first): where it stood.
  return () => (anchor ? heard() : el.paused ? el.currentTime : rest);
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

  const position = trackHeardPosition(el, context);

  const graph: MediaElementGraph = {
    context,
    position,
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

/** The element's position as heard: through its graph when it has one. */
export function heardTime(el: HTMLMediaElement): number {
  return graphs.get(el)?.position() ?? el.currentTime;
}

/** Calls `then` once the element's queued sound has been heard (at once for an element outside
 *  a graph), and `onFrame` on each frame until then: at its end the element stands a second
 *  ahead of its sound, and a new source or a jump would cut that second. The wait is bounded:
 *  the queued sound plays out in about its own length, so a clock that stalls (a context the
 *  system suspended, frames held back in a hidden window) never holds the player for ever.
 *  Returns a cancel. */
export function whenHeard(
  el: HTMLMediaElement,
  frames: { requestFrame(cb: () => void): number; cancelFrame(id: number): void },
  then: () => void,
  onFrame?: () => void,
): () => void {
  let frame = 0;
  let done = false;
  const stop = () => {
    done = true;
    frames.cancelFrame(frame);
    clearTimeout(deadline);
  };
  const finish = () => {
    if (done) return;
    stop();
    then();
  };
  const check = () => {
    frame = 0;
    if (heardTime(el) >= el.currentTime - HEARD_SLACK_SEC) return finish();
    onFrame?.();
    frame = frames.requestFrame(check);
  };
  const deadline = setTimeout(finish, heardWaitLimitMs(el.currentTime - heardTime(el), el.playbackRate));
  check();
  return stop;
}

/** What is left unheard below this counts as heard (a frame's worth). */
const HEARD_SLACK_SEC = 0.02;

/** How much longer than the queued sound's own length its playing out may take. */
const HEARD_MARGIN_SEC = 1.5;

/** The longest wait for `queued` seconds of sound to be heard at a speed. */
export function heardWaitLimitMs(queued: number, rate: number): number {
  const left = Number.isFinite(queued) ? Math.max(0, queued) : 0;
  const speed = Number.isFinite(rate) && rate > 0 ? rate : 1;
  return Math.round((left / speed + HEARD_MARGIN_SEC) * 1000);
}

/** Closes the graph of an element that is being thrown away (a preview's own element). */
export function closeMediaGraph(el: HTMLMediaElement): void {
  const g = graphs.get(el);
  if (!g) return;
  graphs.delete(el);
  void g.context.close().catch(() => {});
}
