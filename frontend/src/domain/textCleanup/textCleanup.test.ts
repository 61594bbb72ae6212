import { describe, expect, it } from "vitest";
import {
  applyCleanup,
  BUILTIN_CLEANUP_RECIPES,
  countApplicableSteps,
  effectiveFlags,
  mergeWithBuiltins,
  parseUserRegexRecipes,
  previewCleanup,
  resolveCleanupScope,
  runRegexSteps,
  serialiseUserRegexRecipes,
  validateRegexStep,
  type RegexRecipe,
  type RegexStep,
} from "./textCleanup";

const builtin = (id: string) => BUILTIN_CLEANUP_RECIPES.find((r) => r.id === id)!;
const step = (pattern: string, replacement = "", extra: Partial<RegexStep> = {}): RegexStep => ({ id: `s-${pattern}`, pattern, replacement, ...extra });
const words = (texts: string[], spacing = 1) =>
  texts.map((word, i) => ({ word, start: i * spacing, end: i * spacing + spacing * 0.8, speaker: "S1", confidence: 0.9 }));

describe("steps", () => {
  it.each([
    ["gi", "gi"],
    ["i", "gi"],
    ["ig", "gi"],
    [undefined, "g"],
    ["gmg", "gm"],
  ])("flags %j run as %j", (flags, effective) => expect(effectiveFlags(flags)).toBe(effective));

  it.each([
    ["", "Pattern is empty"],
    ["a".repeat(201), "Pattern exceeds 200 chars"],
    ["(", expect.stringMatching(/unterminated|Invalid regular expression/i)],
    ["a", undefined],
  ])("pattern %j validates with %j", (pattern, error) => {
    const r = validateRegexStep({ pattern });
    expect(r.ok ? undefined : r.error).toEqual(error);
  });

  it("reports invalid flags with the compiler's message", () => {
    expect(validateRegexStep({ pattern: "a", flags: "q" })).toMatchObject({ ok: false, error: expect.stringMatching(/flag/i) });
  });

  it("counts matches on the current text, replaces, and skips disabled and invalid steps", () => {
    const r = runRegexSteps("aXbXc", [
      step("X", "-"),
      step("-", "+", { enabled: false }),
      step("a".repeat(201)),
      step("(b)", "[$1$&$$]"),
      step("x*", "."),
    ]);
    expect(r.summary.map((s) => [s.matches, s.error ?? null])).toEqual([
      [2, null],
      [0, null],
      [0, "Pattern exceeds 200 chars"],
      [1, null],
      ["a-[bb$]-c".match(/x*/g)!.length, null],
    ]);
    expect(r.result).toBe("a-[bb$]-c".replace(/x*/g, "."));
  });

  it("Tidy whitespace joins a lone comma: counts 0, 0, 1", () => {
    const r = runRegexSteps("Yes , Your honor", builtin("builtin/double-spaces").steps);
    expect(r.result).toBe("Yes, Your honor");
    expect(r.summary.map((s) => s.matches)).toEqual([0, 0, 1]);
  });

  it.each([
    ["your honor", "your honor", 0],
    ["Your Honor", "Your Honour", 1],
    ["His honor and Her Honor", "His Honour and Her Honour", 2],
  ])("Court honorifics turn %j into %j", (input, output, total) => {
    const r = runRegexSteps(input, builtin("builtin/court-honorifics").steps);
    expect(r.result).toBe(output);
    expect(r.summary.reduce((n, s) => n + s.matches, 0)).toBe(total);
  });

  it("straightens curly quotes", () => {
    expect(runRegexSteps("\u201cIt\u2019s\u201d", builtin("builtin/smart-quotes").steps).result).toBe("\"It's\"");
  });

  it("counts only enabled valid steps as applicable", () => {
    expect(countApplicableSteps({ steps: [step("a", "", { enabled: false }), step("(")] })).toBe(0);
    expect(countApplicableSteps(builtin("builtin/double-spaces"))).toBe(3);
  });
});

describe("scope, preview and apply", () => {
  const list = words(["Yes", ",", "Your", "honor", "said", "he"]);

  it.each([
    [{ kind: "whole" }, { startIndex: 0, endIndex: 5 }],
    [{ kind: "wordIndexRange", startIndex: -3, endIndex: 99 }, { startIndex: 0, endIndex: 5 }],
    [{ kind: "wordIndexRange", startIndex: 4, endIndex: 1 }, { startIndex: 4, endIndex: 4 }],
    [{ kind: "timeRange", start: 1.5, end: 3.1 }, { startIndex: 1, endIndex: 3 }],
    [{ kind: "timeRange", start: 0.85, end: 0.95 }, null],
  ] as const)("%j covers %j", (scope, range) => expect(resolveCleanupScope(list, scope)).toEqual(range));

  it("counts a word without a start from 0 and without an end at its start", () => {
    expect(resolveCleanupScope([{ word: "a" }, { word: "b", start: 5 }], { kind: "timeRange", start: 0, end: 1 })).toBeNull();
    expect(resolveCleanupScope([{ word: "a", end: 2 }], { kind: "timeRange", start: 0, end: 1 })).toEqual({ startIndex: 0, endIndex: 0 });
  });

  it("applies Tidy whitespace to a time range: three words over the same span, the rest untouched", () => {
    const r = applyCleanup(list, builtin("builtin/double-spaces"), { kind: "timeRange", start: 0, end: 3.5 })!;
    expect(r.preview).toMatchObject({ before: "Yes , Your honor", after: "Yes, Your honor", scopeStartIndex: 0, scopeEndIndex: 3 });
    expect(r.words.map((w) => w.word)).toEqual(["Yes,", "Your", "honor", "said", "he"]);
    expect(r.words[0]).toMatchObject({ start: 0, speaker: "S1", confidence: 0.9 });
    expect(r.words[2]!.end).toBeCloseTo(3.8);
    expect(r.words[3]).toBe(list[4]);
  });

  it("over the whole transcript, changes only the words the recipe changed: the others keep their times and speakers", () => {
    const two = [
      { word: "Good", start: 0, end: 0.4, speaker: "JUDGE", tokenOrigin: "whisperx" },
      { word: "morning", start: 0.5, end: 0.9, speaker: "JUDGE", tokenOrigin: "whisperx", confirmed: true },
      { word: "Yes", start: 5, end: 5.3, speaker: "WITNESS", tokenOrigin: "whisperx" },
      { word: ",", start: 5.3, end: 5.35, speaker: "WITNESS", tokenOrigin: "whisperx" },
      { word: "sir", start: 5.4, end: 5.8, speaker: "WITNESS", tokenOrigin: "whisperx" },
    ];
    const r = applyCleanup(two, builtin("builtin/double-spaces"), { kind: "whole" })!;
    expect(r.words.map((w) => w.word)).toEqual(["Good", "morning", "Yes,", "sir"]);
    expect(r.words[0]).toBe(two[0]);
    expect(r.words[1]).toBe(two[1]);
    expect(r.words[3]).toBe(two[4]);
    expect(r.words[2]).toMatchObject({ start: 5, end: 5.35, speaker: "WITNESS", tokenOrigin: "user" });
  });

  it("removes the scoped words when the recipe deletes every character", () => {
    const r = applyCleanup(list, { steps: [step("[^]+", "")] }, { kind: "wordIndexRange", startIndex: 1, endIndex: 2 })!;
    expect(r.words.map((w) => w.word)).toEqual(["Yes", "honor", "said", "he"]);
  });

  it("gives no preview and no change for a range between words or an empty list", () => {
    expect(previewCleanup(list, builtin("builtin/double-spaces"), { kind: "timeRange", start: 0.85, end: 0.95 })).toBeNull();
    expect(applyCleanup([], builtin("builtin/double-spaces"), { kind: "whole" })).toBeNull();
  });
});

describe("stored recipes", () => {
  const user: RegexRecipe = { id: "builtin/smart-quotes", name: "Mine", createdAt: "", updatedAt: "", steps: [step("a", "b")] };

  it("reads only well-formed recipes, element by element", () => {
    const text = JSON.stringify([
      user,
      { id: "x", name: "bad step", steps: [{ id: "s", pattern: 1, replacement: "" }] },
      { id: "y", steps: [] },
      "junk",
      { id: "z", name: "Flags not text", steps: [{ id: "s", pattern: "a", replacement: "", flags: 3 }] },
    ]);
    expect(parseUserRegexRecipes(text).map((r) => r.id)).toEqual(["builtin/smart-quotes", "z"]);
    expect(parseUserRegexRecipes(text)[1]!.steps[0]!.flags).toBeUndefined();
    expect(parseUserRegexRecipes("{")).toEqual([]);
    expect(parseUserRegexRecipes('{"a":1}')).toEqual([]);
  });

  it("lets a user recipe with a built-in's id take its place", () => {
    expect(mergeWithBuiltins([user]).map((r) => r.name)).toEqual(["Mine", "Tidy whitespace", "Court honorifics"]);
    expect(mergeWithBuiltins([]).map((r) => r.id)).toEqual(BUILTIN_CLEANUP_RECIPES.map((r) => r.id));
  });

  it("stores null for a list whose only recipe has no name, and cuts steps to 20", () => {
    expect(serialiseUserRegexRecipes([{ ...user, name: "" }])).toBeNull();
    const long = { ...user, steps: Array.from({ length: 25 }, (_, i) => step(`p${i}`)) };
    expect(JSON.parse(serialiseUserRegexRecipes([long])!)[0].steps).toHaveLength(20);
  });
});

// Random patterns and texts never throw out of a run: every failure becomes a step's error.
describe("random input", () => {
  it("runs 500 random steps without throwing", () => {
    let seed = 42;
    const rand = (n: number) => {
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      return seed % n;
    };
    const alphabet = "ab ()[]{}*+?|\\^$.,-:1!\u201c\u2019dws";
    const pick = (len: number) => Array.from({ length: len }, () => alphabet[rand(alphabet.length)]).join("");
    for (let i = 0; i < 500; i++) {
      const s = step(pick(1 + rand(8)), pick(rand(4)), { flags: ["", "i", "m", "u", "y", "s", "x"][rand(7)] });
      const input = pick(rand(30));
      const r = runRegexSteps(input, [s]);
      expect(typeof r.result).toBe("string");
      if (r.summary[0]!.error) expect(r.result).toBe(input);
    }
  });

  it("reads 1,000 random stored texts as recipes without throwing", () => {
    let seed = 9;
    const rand = (n: number) => {
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      return seed % n;
    };
    const parts = ["[", "]", "{", "}", ",", ":", '"id"', '"name"', '"steps"', '"pattern"', '"replacement"', '"x"', "1", "null", "true"];
    for (let i = 0; i < 1000; i++) {
      const text = Array.from({ length: rand(30) }, () => parts[rand(parts.length)]).join("");
      const list = parseUserRegexRecipes(text);
      for (const r of list) expect(typeof r.id === "string" && Array.isArray(r.steps)).toBe(true);
    }
  });
});
