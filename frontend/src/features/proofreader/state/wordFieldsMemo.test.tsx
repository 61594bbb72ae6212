import { renderHook } from "@testing-library/react";
import type { WordJson } from "@qeb/pipeline";
import { keepHeardMarks, sameButHeard, sameWordFields, useWordFieldsMemo } from "./wordFieldsMemo";

const w = (word: string, speaker: string, extra: Partial<WordJson> = {}): WordJson => ({ word, start: 1, end: 2, speaker, channel: 0, ...extra }) as WordJson;

describe("useWordFieldsMemo", () => {
  const base = [w("a", "JUDGE"), w("b", "CLERK"), w("c", "JUDGE")];
  it.each([
    ["the same list", base, true],
    ["a word marked heard", [base[0]!, { ...base[1]!, confirmed: true }, base[2]!], true],
    ["a speaker renamed", [base[0]!, { ...base[1]!, speaker: "WITNESS" }, base[2]!], false],
    ["a word retimed", [base[0]!, { ...base[1]!, end: 2.5 }, base[2]!], false],
    ["a word added", [...base, w("d", "JUDGE")], false],
    ["the same words in new objects", base.map((x) => ({ ...x })), true],
  ])("recomputes only when a read field changes: %s", (_label, next, reused) => {
    const compute = vi.fn((list: readonly WordJson[]) => list.map((x) => `${x.speaker}@${x.end}`));
    const { result, rerender } = renderHook(({ words }) => useWordFieldsMemo(words, ["speaker", "start", "end"], compute), { initialProps: { words: base } });
    const first = result.current;
    rerender({ words: next });
    expect(compute).toHaveBeenCalledTimes(reused ? 1 : 2);
    expect(result.current === first).toBe(reused);
    expect(result.current).toEqual(next.map((x) => `${x.speaker}@${x.end}`));
  });

  it("recomputes when another input changes, and compares with the latest list after a reuse", () => {
    const compute = vi.fn((list: readonly WordJson[], tag: string) => `${tag}:${list.map((x) => x.speaker).join(",")}`);
    const { result, rerender } = renderHook(({ words, tag }) => useWordFieldsMemo(words, ["speaker"], (list) => compute(list, tag), [tag]), { initialProps: { words: base, tag: "x" } });
    rerender({ words: base, tag: "y" });
    expect(result.current).toBe("y:JUDGE,CLERK,JUDGE");
    const heard = base.map((x) => ({ ...x, confirmed: true }));
    rerender({ words: heard, tag: "y" });
    rerender({ words: heard.map((x, i) => (i === 2 ? { ...x, speaker: "CLERK" } : x)), tag: "y" });
    expect(result.current).toBe("y:JUDGE,CLERK,CLERK");
    expect(compute).toHaveBeenCalledTimes(3);
  });

  it("compares lists field by field", () => {
    expect(sameWordFields(base, base.slice(0, 2), ["speaker"])).toBe(false);
    expect(sameWordFields([w("a", "X", { channel: 1 })], [w("a", "X", { channel: 2 })], ["speaker"])).toBe(true);
    expect(sameWordFields([w("a", "X", { channel: 1 })], [w("a", "X", { channel: 2 })], ["speaker", "channel"])).toBe(false);
    expect(sameWordFields([w("a", "X", { start: NaN })], [w("a", "X", { start: NaN })], ["start"])).toBe(true);
  });
});

describe("sameButHeard", () => {
  const plain = [w("a", "JUDGE"), w("b", "CLERK", { start: 5, end: 6 })];
  const heard = (x: WordJson): WordJson => ({ ...x, confirmed: true, confirmedAt: "2026-03-05T10:00:00.000Z", confirmedAs: "auto" });
  const inSecondWord = (x: WordJson) => x.start >= 5;
  it.each<[string, WordJson[], WordJson[], ((x: WordJson) => boolean) | undefined, boolean]>([
    ["a word marked heard", plain, [heard(plain[0]!), plain[1]!], undefined, true],
    ["a heard mark removed", [plain[0]!, heard(plain[1]!)], plain, undefined, true],
    ["a heard mark on a word whose heard state is read", plain, [plain[0]!, heard(plain[1]!)], inSecondWord, false],
    ["a heard mark on another word", plain, [heard(plain[0]!), plain[1]!], inSecondWord, true],
    ["a word retyped", plain, [{ ...plain[0]!, word: "a." }, plain[1]!], undefined, false],
    ["a field added", plain, [{ ...plain[0]!, tokenOrigin: "user" }, plain[1]!], undefined, false],
    ["a word removed", plain, [plain[0]!], undefined, false],
  ])("%s", (_label, before, next, heardMatters, same) => {
    expect(sameButHeard(before, next, heardMatters)).toBe(same);
  });
});

describe("keepHeardMarks", () => {
  // Three words a second apart; the listen trail marked the second one after the list was shown.
  const shown = [w("a", "JUDGE", { start: 0, end: 1 }), w("b", "JUDGE", { start: 1, end: 2 }), w("c", "CLERK", { start: 2, end: 3 })];
  const mark = { confirmed: true, confirmedAt: "2026-03-05T10:00:00.000Z", confirmedAs: "auto" } as const;
  const current = [shown[0]!, { ...shown[1]!, ...mark }, shown[2]!];
  it.each<[string, WordJson[], (string | boolean)[]]>([
    ["a cleaned list made from the shown one", shown.map((x) => ({ ...x, word: x.word.toUpperCase() })), ["A", false, "B", true, "C", false]],
    ["the shown list itself (a cleanup undone)", shown, ["a", false, "b", true, "c", false]],
    ["a list whose words moved: no word of the marked one's times", [shown[0]!, { ...shown[1]!, start: 1.5 }, shown[2]!], ["a", false, "b", false, "c", false]],
    ["a list that merged the marked word into another", [{ ...shown[0]!, word: "a b", end: 2 }, shown[2]!], ["a b", false, "c", false]],
  ])("%s", (_label, next, expected) => {
    const out = keepHeardMarks(next, current);
    expect(out.flatMap((x) => [x.word, x.confirmed === true])).toEqual(expected);
    const marked = out.find((x) => x.confirmed);
    if (marked) expect(marked).toMatchObject({ ...mark, word: expect.any(String), start: 1, end: 2 });
  });

  it("leaves a list alone when it already holds every mark, and never unmarks a word", () => {
    const next = [shown[0]!, { ...current[1]! }, { ...shown[2]!, ...mark, confirmedAs: "manual" as const }];
    expect(keepHeardMarks(next, current)).toBe(next);
    expect(keepHeardMarks(shown, shown)).toBe(shown);
  });
});
