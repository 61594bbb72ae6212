import { describe, expect, it } from "vitest";
import { checkCommandArgs } from "./commandArgs.ts";

const ledger = { id: "t1", usageEvents: "[]" };

describe("the fake bridge's argument checks (from the native command table)", () => {
  it.each([
    ["a minimal ledger write", ledger, null],
    ["optional totals given as null", { ...ledger, totalAiCostUsd: null, totalInputTokens: null }, null],
    ["a fractional token total", { ...ledger, totalInputTokens: 1.5 },
      "invalid args `totalInputTokens` for command `update_transcript_usage_ledger`: invalid type: floating point `1.5`, expected a 32-bit integer"],
    ["a token total past 32 bits", { ...ledger, totalOutputTokens: 2 ** 31 },
      "invalid args `totalOutputTokens` for command `update_transcript_usage_ledger`: invalid value: integer `2147483648`, expected a 32-bit integer"],
    ["a missing required key", { id: "t1" },
      "invalid args `usageEvents` for command `update_transcript_usage_ledger`: command update_transcript_usage_ledger missing required key usageEvents"],
    ["null for a required text", { id: "t1", usageEvents: null },
      "invalid args `usageEvents` for command `update_transcript_usage_ledger`: invalid type: null, expected a string"],
    ["a cost given as text", { ...ledger, totalAiCostUsd: "0.5" },
      "invalid args `totalAiCostUsd` for command `update_transcript_usage_ledger`: invalid type: string \"0.5\", expected a number"],
  ])("%s", (_label, args, error) => {
    const run = () => checkCommandArgs("update_transcript_usage_ledger", args);
    if (error === null) expect(run).not.toThrow();
    else expect(run).toThrow(error);
  });
});
