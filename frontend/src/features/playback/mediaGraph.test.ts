import { afterEach, describe, expect, it, vi } from "vitest";
import { closeMediaGraph, heardPosition, heardTime, heardWaitLimitMs, mediaElementGraph, whenHeard } from "./mediaGraph";
import { FakeAudio, FakeAudioContext, type FakeNode } from "./testMedia";

const make = () => {
  const contexts: FakeAudioContext[] = [];
  const create = () => {
    const c = new FakeAudioContext();
    contexts.push(c);
    return c as unknown as AudioContext;
  };
  return { contexts, create };
};
const source = (c: FakeAudioContext) => c.of("source")[0]!;
const reachesOutput = (c: FakeAudioContext) => {
  const tap = c.of("analyser")[0]!;
  return source(c).connections.some((k) => k.to === tap) && tap.connections.some((k) => k.to === "destination");
};

describe("media element graph", () => {
  it("routes an element once and hands the same graph to every user", () => {
    const { contexts, create } = make();
    const el = new FakeAudio() as unknown as HTMLMediaElement;
    const a = mediaElementGraph(el, create);
    const b = mediaElementGraph(el, create);
    expect(a).toBe(b);
    expect(contexts).toHaveLength(1);
    expect(reachesOutput(contexts[0]!)).toBe(true);
  });

  it("gives the way out to a claimer and takes it back when the last claim ends", () => {
    const { contexts, create } = make();
    const g = mediaElementGraph(new FakeAudio() as unknown as HTMLMediaElement, create);
    const c = contexts[0]!;
    const r1 = g.claimOutput();
    const r2 = g.claimOutput();
    expect(reachesOutput(c)).toBe(false);
    r1();
    r1();
    expect(reachesOutput(c)).toBe(false);
    r2();
    expect(reachesOutput(c)).toBe(true);
  });

  it("wakes its context whenever the element starts, and closes it when the element goes", async () => {
    const { contexts, create } = make();
    const el = new FakeAudio();
    mediaElementGraph(el as unknown as HTMLMediaElement, create);
    await el.play();
    await Promise.resolve();
    expect(contexts[0]!.state).toBe("running");
    closeMediaGraph(el as unknown as HTMLMediaElement);
    expect(contexts[0]!.state).toBe("closed");
    // A discarded element's graph is gone; a routing error of the engine is passed on.
    expect(() => mediaElementGraph(el as unknown as HTMLMediaElement, create)).toThrow("already routed");
    expect(contexts[1]!.state).toBe("closed");
  });

  it("meters what is heard on the way out", () => {
    const { contexts, create } = make();
    const g = mediaElementGraph(new FakeAudio() as unknown as HTMLMediaElement, create);
    const { analyser } = g.attachMeter(256, 0.72);
    expect(analyser as unknown as FakeNode).toBe(contexts[0]!.of("analyser")[0]);
    expect((analyser as unknown as FakeNode).fftSize).toBe(256);
  });
});

describe("position heard through the graph", () => {
  it.each([
    // anchor, reported, graph time, heard
    ["no start seen: as the element reports", null, 12.5, 3, 12.5],
    ["the queue filled at the start: by the clock", { pos: 11.5, at: 2, rate: 1 }, 12.55, 2.4, 11.9],
    ["never past what is queued", { pos: 11.5, at: 2, rate: 1 }, 11.7, 2.4, 11.7],
    ["at double speed", { pos: 4, at: 1, rate: 2 }, 9, 2.5, 7],
    ["held during a stall", { pos: 4, at: 1, rate: 0 }, 5.1, 3, 4],
    ["the clock before the anchor does not go back", { pos: 4, at: 1, rate: 1 }, 5, 0.5, 4],
    ["moved back past its start: as the element reports", { pos: 10, at: 1, rate: 1 }, 2, 3, 2],
  ])("%s", (_name, anchor, reported, graphTime, heard) => {
    expect(heardPosition(anchor, reported, graphTime)).toBeCloseTo(heard, 6);
  });

  // The engine's element reads a second ahead of its sound once started (the queue it fills).
  const routed = () => {
    const { contexts, create } = make();
    const el = new FakeAudio();
    el.duration = 30;
    const g = mediaElementGraph(el as unknown as HTMLMediaElement, create);
    return { el, g, ctx: contexts[0]!, ahead: (heardNow: number) => (el.currentTime = heardNow + 1.05) };
  };

  it("follows a start, a jump while playing and a pause, which cuts the queued tail", async () => {
    const { el, g, ctx, ahead } = routed();
    el.seekTo(11.5);
    ctx.currentTime = 5;
    await el.play();
    ahead(11.5);
    // Started, the element's first report is a second on; the sound is not.
    expect(g.position()).toBeCloseTo(11.5, 6);
    ctx.currentTime = 5.4;
    ahead(11.9);
    expect(heardTime(el as unknown as HTMLMediaElement)).toBeCloseTo(11.9, 6);

    // A jump while playing: the sound goes on from the target once the jump is done.
    el.currentTime = 3;
    el.dispatchEvent(new Event("seeking"));
    ctx.currentTime = 5.6;
    expect(g.position()).toBeCloseTo(3, 6);
    el.dispatchEvent(new Event("seeked"));
    ctx.currentTime = 6.1;
    ahead(3.5);
    expect(g.position()).toBeCloseTo(3.5, 6);

    // The pause leaves the element where the sound stood, and the next start goes on from there.
    el.pause();
    expect(el.currentTime).toBeCloseTo(3.5, 6);
    expect(g.position()).toBeCloseTo(3.5, 6);
    el.dispatchEvent(new Event("seeking"));
    el.dispatchEvent(new Event("seeked"));
    ctx.currentTime = 9;
    await el.play();
    ahead(3.5);
    ctx.currentTime = 9.25;
    expect(g.position()).toBeCloseTo(3.75, 6);
  });

  it("takes a jump's target as it is asked for: by its events the playing element reads ahead", async () => {
    const { contexts, create } = make();
    const el = new FakeAudio();
    // As in the engine, the position is an accessor of the element's prototype.
    let reading = 0;
    delete (el as { currentTime?: number }).currentTime;
    Object.setPrototypeOf(el, Object.create(FakeAudio.prototype, { currentTime: { configurable: true, get: () => reading, set: (v: number) => (reading = v) } }));
    const g = mediaElementGraph(el as unknown as HTMLMediaElement, create);
    const ctx = contexts[0]!;
    ctx.currentTime = 1;
    await el.play();
    el.currentTime = 20;
    reading = 21.05;
    el.dispatchEvent(new Event("seeking"));
    el.dispatchEvent(new Event("seeked"));
    ctx.currentTime = 1.5;
    expect(g.position()).toBeCloseTo(20.5, 6);
  });

  it("follows a speed change, and lets the queued end play out before anything follows it", async () => {
    const { el, g, ctx, ahead } = routed();
    await el.play();
    ctx.currentTime = 2;
    ahead(2);
    el.playbackRate = 2;
    el.dispatchEvent(new Event("ratechange"));
    ctx.currentTime = 2.5;
    ahead(3);
    expect(g.position()).toBeCloseTo(3, 6);

    // The element ends a second before its sound: the position heard runs on to the end.
    ctx.currentTime = 15.45;
    el.currentTime = 30;
    el.ended = true;
    el.pause();
    expect(el.currentTime).toBe(30);
    expect(g.position()).toBeCloseTo(28.9, 6);
    const frames: (() => void)[] = [];
    const platform = { requestFrame: (cb: () => void) => frames.push(cb), cancelFrame: () => {} };
    let heard = false;
    whenHeard(el as unknown as HTMLMediaElement, platform, () => (heard = true));
    ctx.currentTime = 15.7;
    frames.shift()!();
    expect(heard).toBe(false);
    ctx.currentTime = 16.1;
    frames.shift()!();
    expect(heard).toBe(true);
    expect(g.position()).toBe(30);
  });

  describe("the wait for a queued end", () => {
    afterEach(() => void vi.useRealTimers());

    it("ends when the graph's clock stalls, once the queued length and a margin have passed; a cancel ends it unheard", async () => {
      vi.useFakeTimers();
      const { el, g, ctx } = routed();
      ctx.currentTime = 3;
      await el.play();
      // Ended a second ahead of its sound, and the graph's clock stands still from here on.
      ctx.currentTime = 32;
      el.currentTime = 30;
      el.ended = true;
      el.pause();
      expect(g.position()).toBe(29);
      const platform = { requestFrame: (cb: () => void) => setTimeout(cb, 16) as unknown as number, cancelFrame: (id: number) => clearTimeout(id) };
      const heard: string[] = [];
      whenHeard(el as unknown as HTMLMediaElement, platform, () => heard.push("handed over"));
      const cancel = whenHeard(el as unknown as HTMLMediaElement, platform, () => heard.push("cancelled one"));
      cancel();
      vi.advanceTimersByTime(heardWaitLimitMs(1, 1) - 20);
      expect(heard).toEqual([]);
      vi.advanceTimersByTime(40);
      expect(heard).toEqual(["handed over"]);
      vi.advanceTimersByTime(5000);
      expect(heard).toEqual(["handed over"]);
    });
  });
});
