// What the web view's audio can do, measured in the real engine: whether a routed element from
// the file server is audible (and only with crossOrigin), whether an element can be routed twice,
// whether seeking in a long file served with byte ranges lands and plays, and whether a 4-channel
// ADTS file splits into its channels. Each probe yields one line the end-to-end run checks.

export interface ProbeLine {
  ok: boolean;
  /** Decides the design when true; otherwise a fact for the log only. */
  decisive: boolean;
  name: string;
  detail: string;
}

export interface ProbeInputs {
  /** A short MP3 with sound all through, as a file-server URL. */
  mp3Url: string;
  /** A long MP3 (minutes) for the seek probe. */
  longMp3Url: string;
  /** A 4-channel ADTS AAC file whose channels 0 and 2 sound and 1 and 3 are silent. */
  adts4Url: string;
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

function rms(analyser: AnalyserNode, buf: Uint8Array<ArrayBuffer>): number {
  analyser.getByteTimeDomainData(buf);
  let sum = 0;
  for (const b of buf) {
    const v = (b - 128) / 128;
    sum += v * v;
  }
  return Math.sqrt(sum / buf.length);
}

/** The loudest RMS each analyser reads over `ms`. */
async function loudest(analysers: AnalyserNode[], ms: number): Promise<number[]> {
  const bufs = analysers.map((a) => new Uint8Array(a.fftSize));
  const best = analysers.map(() => 0);
  const end = performance.now() + ms;
  while (performance.now() < end) {
    analysers.forEach((a, i) => (best[i] = Math.max(best[i]!, rms(a, bufs[i]!))));
    await sleep(30);
  }
  return best;
}

function element(url: string, cors: boolean): HTMLAudioElement {
  const a = new Audio();
  if (cors) a.crossOrigin = "anonymous";
  a.preload = "auto";
  a.src = url;
  return a;
}

function once(el: HTMLMediaElement, ok: string, ms: number): Promise<void> {
  return new Promise((resolve, reject) => {
    const t = setTimeout(() => reject(new Error(`no ${ok} within ${ms} ms`)), ms);
    el.addEventListener(ok, () => (clearTimeout(t), resolve()), { once: true });
    el.addEventListener("error", () => (clearTimeout(t), reject(new Error(`media error ${el.error?.code}`))), { once: true });
  });
}

async function routedLevel(url: string, cors: boolean): Promise<{ level: number; state: string }> {
  const el = element(url, cors);
  const ctx = new AudioContext();
  const state = ctx.state;
  try {
    const src = ctx.createMediaElementSource(el);
    const an = ctx.createAnalyser();
    an.fftSize = 256;
    src.connect(an).connect(ctx.destination);
    await ctx.resume();
    await el.play();
    const [level] = await loudest([an], 1500);
    return { level: level!, state };
  } finally {
    el.pause();
    el.removeAttribute("src");
    el.load();
    await ctx.close();
  }
}

async function probe(name: string, decisive: boolean, run: () => Promise<{ ok: boolean; detail: string }>): Promise<ProbeLine> {
  try {
    return { name, decisive, ...(await run()) };
  } catch (e) {
    return { name, decisive, ok: false, detail: `threw ${e instanceof Error ? e.message : String(e)}` };
  }
}

export async function runPlatformProbes(inputs: ProbeInputs): Promise<ProbeLine[]> {
  const lines: ProbeLine[] = [];

  lines.push(
    await probe("cors-element-audible", true, async () => {
      const { level, state } = await routedLevel(inputs.mp3Url, true);
      return { ok: level > 0.01, detail: `rms=${level.toFixed(4)} context-started=${state}` };
    }),
  );

  lines.push(
    await probe("no-cors-element-silent", false, async () => {
      const { level } = await routedLevel(inputs.mp3Url, false);
      return { ok: level < 0.001, detail: `rms=${level.toFixed(4)}` };
    }),
  );

  lines.push(
    await probe("no-capture-stream", false, async () => {
      const el = document.createElement("audio") as HTMLAudioElement & { captureStream?: unknown; mozCaptureStream?: unknown };
      const present = typeof el.captureStream === "function" || typeof el.mozCaptureStream === "function";
      return { ok: !present, detail: `captureStream=${present}` };
    }),
  );

  lines.push(
    await probe("element-routed-once", true, async () => {
      const el = element(inputs.mp3Url, true);
      const a = new AudioContext();
      const b = new AudioContext();
      try {
        a.createMediaElementSource(el);
        let second = "accepted";
        try {
          b.createMediaElementSource(el);
        } catch (e) {
          second = e instanceof Error ? e.name : String(e);
        }
        return { ok: second !== "accepted", detail: `second routing: ${second}` };
      } finally {
        await Promise.all([a.close(), b.close()]);
      }
    }),
  );

  lines.push(
    await probe("seek-long-file", true, async () => {
      const el = element(inputs.longMp3Url, true);
      try {
        await once(el, "loadedmetadata", 10_000);
        const target = el.duration * 0.6;
        const t0 = performance.now();
        el.currentTime = target;
        await el.play();
        // Playback has started from the new place once the position moves past the target.
        while (!(el.currentTime > target + 0.05) && performance.now() - t0 < 5000) await sleep(5);
        const ms = performance.now() - t0;
        const landed = el.currentTime;
        return {
          ok: Math.abs(landed - target) < 0.5,
          detail: `duration=${el.duration.toFixed(1)} target=${target.toFixed(2)} at=${landed.toFixed(2)} playing-after-ms=${ms.toFixed(0)}`,
        };
      } finally {
        el.pause();
        el.removeAttribute("src");
        el.load();
      }
    }),
  );

  lines.push(
    await probe("adts-seek", false, async () => {
      // A recorder file has no index: how exactly does a seek land, and does the time run on?
      const el = element(inputs.adts4Url, true);
      try {
        await once(el, "loadedmetadata", 10_000);
        el.currentTime = 1;
        await el.play();
        const t0 = performance.now();
        const from = el.currentTime;
        await sleep(1000);
        const ran = el.currentTime - from;
        const wall = (performance.now() - t0) / 1000;
        return { ok: Math.abs(from - 1) < 0.1 && Math.abs(ran - wall) < 0.25, detail: `duration=${el.duration} landed=${from.toFixed(3)} ran=${ran.toFixed(3)}s in ${wall.toFixed(3)}s` };
      } finally {
        el.pause();
        el.removeAttribute("src");
        el.load();
      }
    }),
  );

  lines.push(
    await probe("adts-4ch-split", true, async () => {
      const el = element(inputs.adts4Url, true);
      const ctx = new AudioContext();
      try {
        const src = ctx.createMediaElementSource(el);
        const split = ctx.createChannelSplitter(4);
        src.connect(split);
        const analysers = [0, 1, 2, 3].map((i) => {
          const an = ctx.createAnalyser();
          an.fftSize = 256;
          split.connect(an, i);
          an.connect(ctx.destination);
          return an;
        });
        await ctx.resume();
        await el.play();
        const levels = await loudest(analysers, 1500);
        const [a, b, c, d] = levels as [number, number, number, number];
        return {
          ok: a > 0.01 && c > 0.01 && b < 0.005 && d < 0.005,
          detail: `rms=${levels.map((l) => l.toFixed(4)).join(",")} context=${ctx.state}`,
        };
      } finally {
        el.pause();
        el.removeAttribute("src");
        el.load();
        await ctx.close();
      }
    }),
  );

  return lines;
}

export function formatProbeLine(l: ProbeLine): string {
  return `${l.ok ? "PASS" : "FAIL"} ${l.name}${l.decisive ? "" : " (fact)"} ${l.detail}`;
}
