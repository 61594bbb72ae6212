import { describe, expect, it } from "vitest";
import type { WordJson } from "@qeb/pipeline";
import { caretWordPosition, enterSplitBlockWords, spliceBlockWords } from "./blockEdits";
import { cachedSpacer, type SpacerCache } from "./blockPlaceholders";
import { buildEditorBlocks, buildEditorBlocksReusing, newEditorBlockCache, paragraphsFromWords, patchSpeakerParagraphs, type EditorBlock, type SpeakerParagraph } from "./blocks";
import { blockIndexAtTime, scrollTargetBlock, viewportWindow } from "./blockTimes";

const w = (word: string, start: number, end: number, extra: Partial<WordJson> = {}): WordJson => ({ word, start, end, ...extra });
const para = (speaker: string, words: WordJson[]): SpeakerParagraph => ({ speaker, words, start: words[0]!.start, end: words[words.length - 1]!.end });

describe("forming blocks", () => {
  it("merges neighbouring paragraphs of one shown speaker; only a speaker change separates", () => {
    const blocks = buildEditorBlocks([para("A", [w("a", 0, 1)]), para("A", [w("b", 1, 2)]), para("B", [w("c", 2, 3)])], null);
    expect(blocks.map((b) => [b.speaker, b.visibleWords.map((x) => x.word), b.refKey])).toEqual([
      ["A", ["a", "b"], "0-0"],
      ["B", ["c"], "2-1"],
    ]);
  });

  it.each<[string, number[], string[][]]>([
    ["channel 1 hidden drops its paragraph; the blocks around it stay apart", [0], [["a"], ["c"]]],
    ["an empty filter shows only words without a channel", [], [["n"]]],
  ])("%s", (_n, shown, expected) => {
    const paragraphs = [para("A", [w("a", 0, 1, { channel: 0 }), w("n", 1, 2)]), para("B", [w("b", 2, 3, { channel: 1 })]), para("A", [w("c", 3, 4, { channel: 0 })])];
    expect(buildEditorBlocks(paragraphs, new Set(shown)).map((b) => b.visibleWords.map((x) => x.word)).filter((x) => x.length)).toEqual(
      shown.length ? [["a", "n"], ["c"]] : expected,
    );
  });

  it("derives paragraphs where the trimmed raw speaker changes; the mark starts a paragraph with the same name", () => {
    const ps = paragraphsFromWords([w("a", 0, 1, { speaker: "A" }), w("b", 1, 2, { speaker: "A\u200B" }), w("c", 2, 3, { speaker: "B" }), w("d", 3, 4)]);
    expect(ps.map((p) => [p.speaker, p.words.length])).toEqual([["A", 1], ["A", 1], ["B", 1], ["SPEAKER", 1]]);
  });
});

describe("following word changes without re-deriving everything", () => {
  // Three paragraphs: A (a b), B (c), A (d e); the two A ones are one block unless B is hidden.
  const base = () => [w("a", 0, 1, { speaker: "A", channel: 0 }), w("b", 1, 2, { speaker: "A", channel: 0 }), w("c", 2, 3, { speaker: "B", channel: 1 }), w("d", 3, 4, { speaker: "A", channel: 0 }), w("e", 4, 5, { speaker: "A", channel: 0 })];
  const heard = (list: WordJson[], ...at: number[]) => list.map((x, i) => (at.includes(i) ? { ...x, confirmed: true } : x));

  it.each<[string, (list: WordJson[]) => WordJson[]]>([
    ["a heard mark", (l) => heard(l, 1)],
    ["heard marks in two paragraphs", (l) => heard(l, 0, 4)],
    ["a retimed first word", (l) => [{ ...l[0]!, start: 0.2 }, ...l.slice(1)]],
    ["a retimed last word", (l) => [...l.slice(0, 4), { ...l[4]!, end: 6 }]],
  ])("patches to what a full derivation gives: %s", (_, change) => {
    const words = base();
    const paragraphs = paragraphsFromWords(words);
    const next = change(words);
    const patched = patchSpeakerParagraphs(words, paragraphs, next)!;
    expect(patched).toEqual(paragraphsFromWords(next));
    // Paragraphs without a changed word are the same objects, and the earlier list is untouched.
    patched.forEach((p, i) => expect(p === paragraphs[i]).toBe(p.words.every((x) => words.includes(x))));
    expect(paragraphs).toEqual(paragraphsFromWords(words));
  });

  it.each<[string, (list: WordJson[]) => WordJson[]]>([
    ["a word added", (l) => [...l, w("f", 5, 6, { speaker: "A", channel: 0 })]],
    ["a word removed", (l) => l.slice(1)],
    ["a speaker changed", (l) => [l[0]!, { ...l[1]!, speaker: "B" }, ...l.slice(2)]],
    ["a paragraph mark added", (l) => [l[0]!, { ...l[1]!, speaker: "A\u200B" }, ...l.slice(2)]],
    ["a channel changed", (l) => [{ ...l[0]!, channel: 3 }, ...l.slice(1)]],
  ])("leaves other changes to a full derivation: %s", (_, change) => {
    const words = base();
    expect(patchSpeakerParagraphs(words, paragraphsFromWords(words), change(words))).toBeNull();
  });

  it("returns the same paragraphs when no word changed", () => {
    const words = base();
    const paragraphs = paragraphsFromWords(words);
    expect(patchSpeakerParagraphs(words, paragraphs, words.slice())).toBe(paragraphs);
  });

  it("forms the same blocks as from scratch, keeping the objects of blocks whose words are unchanged", () => {
    const cache = newEditorBlockCache();
    const words = base();
    const first = buildEditorBlocksReusing(paragraphsFromWords(words), null, cache);
    expect(first).toEqual(buildEditorBlocks(paragraphsFromWords(words), null));

    const next = heard(words, 2);
    const patched = buildEditorBlocksReusing(patchSpeakerParagraphs(words, paragraphsFromWords(words), next)!, null, cache);
    expect(patched).toEqual(buildEditorBlocks(paragraphsFromWords(next), null));
    expect(patched.map((b, i) => b === first[i])).toEqual([true, false, true]);

    // A full derivation gives new paragraph objects: blocks with the same records are still kept.
    const again = buildEditorBlocksReusing(paragraphsFromWords(next), null, cache);
    expect(again.map((b, i) => b === patched[i])).toEqual([true, true, true]);

    // Another channel filter forms the blocks anew.
    const onlyA = new Set([0]);
    const filtered = buildEditorBlocksReusing(paragraphsFromWords(next), onlyA, cache);
    expect(filtered).toEqual(buildEditorBlocks(paragraphsFromWords(next), onlyA));
  });

  // Paragraphs replaced in place after a build: only some such changes keep the blocks' bounds and
  // keys; whatever the change, the blocks are those a fresh build forms, and untouched ones keep
  // their objects.
  it.each<[string, ReadonlySet<number> | null, (ps: SpeakerParagraph[]) => SpeakerParagraph[]]>([
    ["a heard mark in the second part of a merged block", new Set([0]), (ps) => [ps[0]!, ps[1]!, para("A", heard(ps[2]!.words, 1))]],
    ["heard marks in two blocks", null, (ps) => [para("A", heard(ps[0]!.words, 0)), ps[1]!, para("A", heard(ps[2]!.words, 0))]],
    ["a paragraph of another speaker in place", null, (ps) => [ps[0]!, para("A", ps[1]!.words), ps[2]!]],
    ["a block's first paragraph starting later", null, (ps) => [para("A", [{ ...ps[0]!.words[0]!, start: 0.5 }, ps[0]!.words[1]!]), ps[1]!, ps[2]!]],
    ["a block's words all hidden by the filter", new Set([0]), (ps) => [ps[0]!, ps[1]!, para("A", ps[2]!.words.map((x) => ({ ...x, channel: 1 })))]],
    ["a hidden block's words shown", new Set([0]), (ps) => [ps[0]!, para("B", ps[1]!.words.map((x) => ({ ...x, channel: 0 }))), ps[2]!]],
  ])("follows paragraphs replaced in place: %s", (_, shown, change) => {
    const cache = newEditorBlockCache();
    const paragraphs = paragraphsFromWords(base());
    const first = buildEditorBlocksReusing(paragraphs, shown, cache);
    const next = change(paragraphs);
    const after = buildEditorBlocksReusing(next, shown, cache);
    expect(after).toEqual(buildEditorBlocks(next, shown));
    for (const b of after) {
      const was = first.find((f) => f.refKey === b.refKey);
      if (was && was.visibleWords.length === b.visibleWords.length && was.visibleWords.every((x, n) => x === b.visibleWords[n])) expect(b).toBe(was);
    }
    // A later change starts from what the patch left.
    const heardAll = next.map((p) => para(p.speaker, heard(p.words, 0)));
    expect(buildEditorBlocksReusing(heardAll, shown, cache)).toEqual(buildEditorBlocks(heardAll, shown));
  });

  // The key names the block's editor: a new one remounts the editor and takes the caret away.
  it.each<[string, (l: WordJson[]) => WordJson[]]>([
    ["words typed at the end of the first block", (l) => [l[0]!, l[1]!, { ...l[1]!, word: "x", start: 1.9, end: 2.4 }, ...l.slice(2)]],
    ["the last word of the first block deleted", (l) => [l[0]!, ...l.slice(2)]],
    ["the last word of the last block retimed", (l) => [...l.slice(0, 4), { ...l[4]!, end: 6 }]],
  ])("keeps every block's key when its end moves: %s", (_, change) => {
    const cache = newEditorBlockCache();
    const before = buildEditorBlocksReusing(paragraphsFromWords(base()), null, cache).map((b) => b.refKey);
    const after = buildEditorBlocksReusing(paragraphsFromWords(change(base())), null, cache);
    expect(after.map((b) => b.refKey)).toEqual(before);
  });
});

describe("caret position in a block", () => {
  it.each<[string, number, { wordIndex: number; offsetInWord: number } | null]>([
    ["before the first token", 0, { wordIndex: 0, offsetInWord: 0 }],
    ["inside a token", 6, { wordIndex: 1, offsetInWord: 2 }],
    ["at a token's end", 3, { wordIndex: 1, offsetInWord: 0 }],
    ["in a double space", 10, { wordIndex: 2, offsetInWord: 0 }],
    ["after the last token", 18, null],
    ["in trailing space", 20, null],
    ["past the text", 99, null],
  ])("%s", (_n, caret, pos) => {
    expect(caretWordPosition("the quick  fox  ", caret, 3)).toEqual(pos === null ? null : pos);
  });

  it("is none when the token count does not match", () => {
    expect(caretWordPosition("a b", 0, 3)).toBeNull();
  });
});

describe("Enter split", () => {
  const before = para("B", [w("earlier", 0, 1, { speaker: "B" })]);
  const blockWords = [w("see", 1, 1.5, { speaker: "A", confidence: 0.9, channel: 0 }), w("you", 1.5, 2, { speaker: "A", channel: 0 }), w("tomorrow", 2, 3, { speaker: "A", channel: 1, confidence: 0.4 }), w("then", 3, 3.5, { speaker: "A", channel: 1 })];
  const blockA = buildEditorBlocks([para("A", blockWords)], null)[0]!;

  it("cuts 'tomorrow' at offset 3: 'tom' ends A's paragraph, the rest goes to the previous speaker", () => {
    const out = enterSplitBlockWords(blockA, "see you tomorrow then", 11, [before, para("A", blockWords)])!;
    expect(out.map((x) => [x.word, x.speaker])).toEqual([
      ["see", "A"],
      ["you", "A"],
      ["tom", "A\u200B"],
      ["orrow", "B"],
      ["then", "B"],
    ]);
    expect(out[3]!.channel).toBe(1);
    expect(out[0]!.confidence).toBe(0.9);
    // Only the cut word is re-timed (over its own span); the others keep their times.
    expect(out.map((x) => [x.start, x.end])).toEqual([[1, 1.5], [1.5, 2], [2, 2.375], [2.375, 3], [3, 3.5]]);
  });

  it("with typed, uncommitted text the split uses the text as it reads", () => {
    const out = enterSplitBlockWords(blockA, "see yo tomorrow then", 7, [before, para("A", blockWords)])!;
    expect(out.map((x) => [x.word, x.speaker, x.start])).toEqual([["see", "A", 1], ["yo", "A\u200B", 1.5], ["tomorrow", "B", 2], ["then", "B", 3]]);
  });

  it.each<[string, string, number, string[] | null]>([
    ["in the first block the rest goes to Other", "see you tomorrow then", 0, ["Other", "Other", "Other", "Other"]],
    ["after the last word nothing happens", "see you tomorrow then", 21, null],
    ["in trailing space nothing happens", "see you tomorrow then  ", 23, null],
  ])("%s", (_n, text, caret, speakers) => {
    const out = enterSplitBlockWords(blockA, text, caret, [para("A", blockWords)]);
    expect(out === null ? null : out.map((x) => x.speaker)).toEqual(speakers);
  });
});

describe("splicing a block's words back", () => {
  const a = w("a", 0, 1, { channel: 0 });
  const h1 = w("hidden", 1, 2, { channel: 1 });
  const b = w("b", 2, 3, { channel: 0 });
  const h2 = w("hidden2", 3, 4, { channel: 1 });
  const c = w("c", 4, 5, { channel: 0 });
  const after = w("z", 9, 10);

  it("replaces a contiguous block in place", () => {
    const x = w("x", 0, 1);
    expect(spliceBlockWords([a, b, after], [a, b], [x])).toEqual([x, after]);
  });

  it("keeps hidden words between shown ones, without duplicates, in time order", () => {
    const a2 = { ...a, word: "A" };
    const c2 = { ...c, word: "C" };
    const out = spliceBlockWords([a, h1, b, h2, c, after], [a, b, c], [a2, b, c2])!;
    expect(out.map((x) => x.word)).toEqual(["A", "hidden", "b", "hidden2", "C", "z"]);
    expect(out).toContain(h1);
    expect(out).toContain(h2);
  });

  it("does nothing for a stale block", () => {
    expect(spliceBlockWords([a, b], [w("a", 0, 1)], [])).toBeNull();
  });
});

describe("times, blocks and the viewport", () => {
  const rows = [
    { rowStart: 0, rowEnd: 10 },
    { rowStart: 20, rowEnd: 30 },
    { rowStart: 31, rowEnd: 40 },
  ];

  it.each([
    [5, 0],
    [10.0005, 0],
    [15, 0],
    [25, 1],
    [30.5, 1],
    [-3, 0],
    [99, 2],
  ])("block at %s is %i", (t, i) => {
    expect(blockIndexAtTime(rows, t)).toBe(i);
  });

  it.each([
    [25, 1],
    [14, 0],
    [16, 1],
    [30.005, 1],
    [30.6, 2],
  ])("scroll target for %s is block %i", (t, i) => {
    expect(scrollTargetBlock(rows, t)).toBe(i);
  });

  it("sends the window of the blocks in view, and not again for a small move", () => {
    const first = viewportWindow([{ rowStart: 60, rowEnd: 70 }, { rowStart: 70, rowEnd: 95 }], null);
    expect(first).toEqual({ start: 60, duration: 35 });
    expect(viewportWindow([{ rowStart: 60.2, rowEnd: 95.2 }], first)).toBeNull();
    expect(viewportWindow([{ rowStart: 61, rowEnd: 96 }], first)).toEqual({ start: 61, duration: 35 });
    expect(viewportWindow([], null)).toBeNull();
  });
});

describe("spacers of far blocks", () => {
  const [a, b] = buildEditorBlocks(paragraphsFromWords([w("one", 0, 1, { speaker: "A" }), w("two", 2, 3, { speaker: "B" })]), null);
  // Each step renders a block's spacer; whether the previous step's element is given again.
  it.each<[string, { block: EditorBlock; index: number; height: number }, boolean]>([
    ["nothing changed", { block: a!, index: 0, height: 40 }, true],
    ["its index moved (a block split above it)", { block: a!, index: 1, height: 40 }, false],
    ["its height was measured", { block: a!, index: 0, height: 52 }, false],
    ["another block object (its words changed)", { block: b!, index: 0, height: 40 }, false],
  ])("%s: same element %s", (_why, next, same) => {
    const cache: SpacerCache = new WeakMap();
    const first = cachedSpacer(cache, a!, 0, 40);
    const again = cachedSpacer(cache, next.block, next.index, next.height);
    expect(again === first).toBe(same);
    expect(again.props).toMatchObject({ index: next.index, height: next.height, refKey: next.block.refKey });
  });
});
