import { describe, expect, it } from "vitest";
import { isProofreaderPath } from "./proofreaderMode";

describe("proofreader mode", () => {
  it.each([
    ["/transcripts/abc", true],
    ["/transcripts/__qeb_browser_sample__", true],
    ["/transcripts", false],
    ["/transcripts/", false],
    ["/transcripts/a/b", false],
    ["/audio-player/abc", false],
    ["/proofread", true],
    ["/x/proofreader/y", true],
    ["/settings/user", false],
  ])("%s → %s", (path, mode) => {
    expect(isProofreaderPath(path)).toBe(mode);
  });
});
