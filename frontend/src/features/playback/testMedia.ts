// Fake media elements and audio graphs for tests: they play nothing but keep the state a player
// reads and record every connection.

import type { MediaPlatform } from "./mediaPlatform";

export class FakeAudio extends EventTarget {
  src = "";
  currentTime = 0;
  paused = true;
  volume = 1;
  muted = false;
  playbackRate = 1;
  ended = false;
  preload = "";
  crossOrigin: string | null = null;
  /** Its file has told its length (it "loads" at once); a test of loading sets 0. */
  readyState = 1;
  error: { code: number; message: string } | null = null;
  duration = Number.NaN;
  playCalls = 0;
  loads = 0;
  /** Set to make play() refuse. */
  refusePlay = false;
  get currentSrc() {
    return this.src;
  }
  play(): Promise<void> {
    this.playCalls++;
    if (this.refusePlay) return Promise.reject(new Error("NotAllowedError"));
    if (this.paused) {
      this.paused = false;
      this.dispatchEvent(new Event("play"));
    }
    return Promise.resolve();
  }
  pause() {
    if (!this.paused) {
      this.paused = true;
      this.dispatchEvent(new Event("pause"));
    }
  }
  load() {
    this.loads++;
  }
  removeAttribute(name: string) {
    if (name === "src") this.src = "";
  }
  getAttribute(name: string) {
    return name === "src" && this.src ? this.src : null;
  }
  /** The element has jumped: position, "seeking" and "seeked". */
  seekTo(t: number) {
    this.currentTime = t;
    this.dispatchEvent(new Event("seeking"));
    this.dispatchEvent(new Event("seeked"));
  }
  fail(code = 4) {
    this.error = { code, message: "MEDIA_ERR_SRC_NOT_SUPPORTED" };
    this.dispatchEvent(new Event("error"));
  }
}

export interface FakeNode {
  kind: string;
  connections: { to: FakeNode | "destination"; output: number }[];
  connect(to: FakeNode | "destination", output?: number): FakeNode | "destination";
  disconnect(to?: FakeNode | "destination"): void;
  gain?: { value: number };
  numberOfOutputs?: number;
  fftSize?: number;
  smoothingTimeConstant?: number;
  /** The level an analyser reads: bytes around 128 with this amplitude. */
  level?: number;
  getByteTimeDomainData?(buf: Uint8Array): void;
}

export class FakeAudioContext {
  state: "suspended" | "running" | "closed" = "suspended";
  private clock: number | null = null;
  /** The graph's clock: by default it runs with the routed element, which then reads no
   *  earlier or later than its sound; a test that sets it moves it by hand from then on. */
  get currentTime(): number {
    return this.clock ?? this.sources[0]?.currentTime ?? 0;
  }
  set currentTime(t: number) {
    this.clock = t;
  }
  destination = "destination" as const;
  nodes: FakeNode[] = [];
  sources: FakeAudio[] = [];
  resumes = 0;
  private node(kind: string, extra: Partial<FakeNode> = {}): FakeNode {
    const n: FakeNode = {
      kind,
      connections: [],
      connect(to, output = 0) {
        n.connections.push({ to, output });
        return to;
      },
      disconnect(to) {
        n.connections = to === undefined ? [] : n.connections.filter((c) => c.to !== to);
      },
      ...extra,
    };
    this.nodes.push(n);
    return n;
  }
  createMediaElementSource(el: FakeAudio) {
    if ((el as unknown as { routed?: boolean }).routed) throw new DOMException("already routed", "InvalidStateError");
    (el as unknown as { routed?: boolean }).routed = true;
    this.sources.push(el);
    return this.node("source");
  }
  createChannelSplitter(n: number) {
    return this.node("splitter", { numberOfOutputs: n });
  }
  createGain() {
    return this.node("gain", { gain: { value: 1 } });
  }
  createAnalyser() {
    const n = this.node("analyser", { fftSize: 2048, smoothingTimeConstant: 0.8, level: 0 });
    n.getByteTimeDomainData = (buf: Uint8Array) => {
      for (let i = 0; i < buf.length; i++) buf[i] = 128 + Math.round((i % 2 ? 1 : -1) * (n.level ?? 0) * 127);
    };
    return n;
  }
  resume() {
    this.resumes++;
    this.state = "running";
    return Promise.resolve();
  }
  close() {
    this.state = "closed";
    return Promise.resolve();
  }
  of(kind: string) {
    return this.nodes.filter((n) => n.kind === kind);
  }
}

/** A platform whose elements, contexts and animation frames are all fakes under the test's hand. */
export function fakeMediaPlatform() {
  const audios: FakeAudio[] = [];
  const contexts: FakeAudioContext[] = [];
  let frames = new Map<number, () => void>();
  let nextFrame = 1;
  const platform: MediaPlatform = {
    createAudio: () => {
      const a = new FakeAudio();
      a.crossOrigin = "anonymous";
      audios.push(a);
      return a as unknown as HTMLAudioElement;
    },
    createAudioContext: () => {
      const c = new FakeAudioContext();
      contexts.push(c);
      return c as unknown as AudioContext;
    },
    requestFrame: (cb) => {
      const id = nextFrame++;
      frames.set(id, cb);
      return id;
    },
    cancelFrame: (id) => void frames.delete(id),
  };
  return {
    platform,
    audios,
    contexts,
    /** Runs the frames queued so far (each may queue the next). */
    frame() {
      const due = frames;
      frames = new Map();
      due.forEach((cb) => cb());
    },
  };
}
