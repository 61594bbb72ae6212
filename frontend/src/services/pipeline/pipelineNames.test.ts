import { describe, expect, it } from "vitest";
import * as pipeline from "@qeb/pipeline";
import { loadPipeline, PIPELINE_PUBLIC_NAMES } from "./loadPipeline";

describe("lazily loaded pipeline names", () => {
  it("exports exactly the public names, each one the package's own object", async () => {
    const loaded = (await loadPipeline()) as Record<string, unknown>;
    expect(Object.keys(loaded).sort()).toEqual([...PIPELINE_PUBLIC_NAMES].sort());
    for (const name of PIPELINE_PUBLIC_NAMES) {
      expect(loaded[name], name).toBeDefined();
      expect(loaded[name], name).toBe((pipeline as Record<string, unknown>)[name]);
    }
  });
});
