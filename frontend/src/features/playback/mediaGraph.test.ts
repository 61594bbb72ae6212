import { describe, expect, it } from "vitest";
import { closeMediaGraph, mediaElementGraph } from "./mediaGraph";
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
