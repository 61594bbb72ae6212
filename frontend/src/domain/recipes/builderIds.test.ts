import { describe, expect, it } from "vitest";
import { builderPaletteKeyOfStepId, builderRowId } from "./builderIds";

describe("builder step ids", () => {
  it.each([
    ["adhoc_trm-4ch-split_1", "trm-4ch-split"],
    ["adhoc_save-transcript_6", "save-transcript"],
    ["adhoc_a_b_12", "a_b"],
    ["trm-4ch-split", "trm-4ch-split"],
    ["adhoc_1700000000000_ab3x9", "adhoc_1700000000000_ab3x9"],
    ["adhoc_split_", "adhoc_split_"],
    ["adhoc__3", "adhoc__3"],
  ])("%s → %s", (id, key) => {
    expect(builderPaletteKeyOfStepId(id)).toBe(key);
  });

  it("round-trips a row id", () => {
    expect(builderPaletteKeyOfStepId(builderRowId("trm-4ch-split", 1))).toBe("trm-4ch-split");
  });
});
