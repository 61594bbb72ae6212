// A typed commit changes one stretch of the list; the paragraphs rebuilt around it must be the
// ones the whole list derives, wherever the stretch lies and whatever speakers it joins or splits.
import type { WordJson } from "@qeb/pipeline";
import { describe, expect, it } from "vitest";
import { deriveSpeakerParagraphs } from "../state/reviewData";
import { spliceSpeakerParagraphs } from "./derived";

const config = [
  { index: 0, label: "Judge", path: "/0", enabled: true, volume: 1 },
  { index: 1, label: "Channel 2", path: "/1", enabled: true, volume: 1 },
];
const w = (word: string, speaker: string, channel = speaker === "A" ? 0 : 1): WordJson => ({ word, start: 0, end: 0, speaker, channel });
// Paragraphs A(a b) B(c d) A(e) B(f g).
const base = () => [w("a", "A"), w("b", "A"), w("c", "B"), w("d", "B"), w("e", "A"), w("f", "B"), w("g", "B")];
const splice = (at: number, remove: number, ...insert: WordJson[]) => (list: WordJson[]) => [...list.slice(0, at), ...insert, ...list.slice(at + remove)];
const retimed = (list: WordJson[]) => list.map((x) => ({ ...x, start: 1 }));

describe("paragraphs after a change in one stretch", () => {
  it.each<[string, (list: WordJson[]) => WordJson[]]>([
    ["a word added inside a paragraph", splice(3, 0, w("x", "B"))],
    ["a word split in two", splice(2, 1, w("c1", "B"), w("c2", "B"))],
    ["words joined", splice(0, 2, w("ab", "A"))],
    ["a word added at the very start", splice(0, 0, w("x", "A"))],
    ["a word added at the very end", splice(7, 0, w("x", "B"))],
    ["the last word removed", splice(6, 1)],
    ["the whole first paragraph removed", splice(0, 2)],
    ["a paragraph removed, joining its neighbours", splice(4, 1)],
    ["a word of another speaker splitting a paragraph", splice(3, 0, w("x", "A"))],
    ["a word changed to the speaker before it", splice(2, 1, w("c", "A"))],
    ["every word replaced", retimed],
    ["everything removed", () => []],
    ["nothing changed", (list) => list],
  ])("%s", (_name, change) => {
    const prev = base();
    const next = change(prev);
    const spliced = spliceSpeakerParagraphs(prev, deriveSpeakerParagraphs(prev, config), next, config);
    expect(spliced).toEqual(deriveSpeakerParagraphs(next, config));
  });

  it("keeps the paragraphs away from the stretch, and gives up on paragraphs of another list", () => {
    const prev = base();
    const before = deriveSpeakerParagraphs(prev, config);
    const after = spliceSpeakerParagraphs(prev, before, splice(6, 0, w("x", "B"))(prev), config)!;
    expect(after.slice(0, 3).every((p, i) => p === before[i])).toBe(true);
    expect(spliceSpeakerParagraphs(prev, deriveSpeakerParagraphs(prev.slice(1), config), prev.slice(2), config)).toBeNull();
  });
});
