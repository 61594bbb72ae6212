import { describe, expect, it } from "vitest";
import fixture from "./fnv1a.fixture.json";
import {
  deriveMatterFields,
  excerptForModel,
  mergeAnalysisIntoMetadata,
  OMISSION_MARKER,
  parseCaseMetadata,
  parseEntitiesAnswer,
  pickField,
  textHash,
  transcriptPlainText,
  emptyEntities,
  type MatterIntelAnalysis,
} from "./matterFacts";

describe("case metadata", () => {
  it.each([
    [undefined, {}],
    ["", {}],
    ["  ", {}],
    ["[1,2]", {}],
    ['{"judge":"Smith J"}', { judge: "Smith J" }],
    [{ court: "X" }, { court: "X" }],
    [["a"], {}],
    [42, {}],
    ["Known Speakers: A, B\r\nDefendant: Jo Bloggs\nTime: 10:30:00\nno colon\n : empty key", {
      knownspeakers: "A, B",
      defendant: "Jo Bloggs",
      time: "10:30:00",
    }],
  ])("%j reads as %j", (input, expected) => expect(parseCaseMetadata(input)).toEqual(expected));

  it.each([
    [{ COURT: "Upper" }, ["court"], "Upper"],
    [{ places: ["Bondi", "", 3, { x: 1 }] }, ["court", "places"], "Bondi, 3"],
    [{ court: { name: "x" } }, ["court"], null],
    [{ judge: true }, ["judge"], "true"],
    [{}, ["court"], null],
  ])("pickField(%j, %j) is %j", (meta, keys, expected) => expect(pickField(meta, keys)).toBe(expected));

  it("reads imported lines: the defendant as matter and as defence, the known speakers as a list", () => {
    const meta = parseCaseMetadata("Defendant: Jo Bloggs\nKnown Speakers: Ann Lee, Bob Ray");
    expect(deriveMatterFields({ caseTitle: null }, meta)).toMatchObject({
      matter: "Jo Bloggs",
      defence: "Jo Bloggs",
      knownSpeakers: ["Ann Lee", "Bob Ray"],
    });
    expect(deriveMatterFields({ caseTitle: "  R v Smith " }, { matter: "Other" }).matter).toBe("R v Smith");
  });

  it("falls back to the first eight analysed names for known speakers", () => {
    const names = Array.from({ length: 10 }, (_, i) => `N${i}`);
    const fields = deriveMatterFields(null, { ai_matter_intel: { names } });
    expect(fields.knownSpeakers).toEqual(names.slice(0, 8));
    expect(deriveMatterFields(null, { aiMatterIntel: ["x"] }).ai).toBeNull();
  });
});

describe("analysis text", () => {
  it.each([
    [{ fullText: " full ", renderedText: "r" }, "full"],
    [{ fullText: " ", renderedText: " r " }, "r"],
    [{ rawJson: '{"fullText":" raw "}' }, "raw"],
    [{ rawJson: '{"words":[{"word":" a "},{"text":"b"},{"word":""},7]}' }, "a b"],
    [{ rawJson: "not json" }, ""],
    [null, ""],
  ])("%j gives %j", (t, text) => expect(transcriptPlainText(t)).toBe(text));

  it.each([
    ["", "811c9dc5"],
    ["hello", "4f9f2cab"],
    ["Your Honour", "d41c46bb"],
  ])("hash of %j is %s", (text, hash) => expect(textHash(text)).toBe(hash));

  // fnv1a.fixture.json was written by this reference (Python, bytes of ASCII = code units):
  // python3 -c 'import json,random;r=random.Random(7);S=[""]+["".join(chr(r.randint(32,126)) for _ in range(r.randint(1,40))) for _ in range(19)];h=lambda s:__import__("functools").reduce(lambda a,c:((a^ord(c))*16777619)%2**32,s[:8192],2166136261);print(json.dumps([[s,format(h(s),"x")] for s in S],indent=0))'
  it("agrees with the reference on its fixture", () => {
    for (const [text, hash] of fixture as [string, string][]) expect(textHash(text), text).toBe(hash);
  });

  it("hashes only the first 8192 code units", () => {
    const base = "a".repeat(8192);
    expect(textHash(base + "x")).toBe(textHash(base + "y"));
    expect(textHash(base.slice(1) + "x")).not.toBe(textHash(base.slice(1) + "y"));
  });

  it.each([
    [14000, 14000],
    [20000, 9100 + 4200 + OMISSION_MARKER.length + 4],
  ])("a text of %d characters is sent as %d", (n, sent) => {
    const text = "x".repeat(n);
    const excerpt = excerptForModel(text);
    expect(excerpt.length).toBe(sent);
    if (n > 14000) expect(excerpt).toBe(`${"x".repeat(9100)}\n\n${OMISSION_MARKER}\n\n${"x".repeat(4200)}`);
  });

  it("does not split a surrogate pair at the cut", () => {
    const text = "x".repeat(9099) + "😀" + "y".repeat(20000);
    const excerpt = excerptForModel(text);
    expect(excerpt.startsWith("x".repeat(9099) + "\n")).toBe(true);
  });
});

describe("facts answers", () => {
  const names30 = Array.from({ length: 30 }, (_, i) => `Person ${i}`);
  it.each([
    ["plain JSON", '{"court":" District Court ","judge":null,"names":["A"," ",""],"locations":["Bondi"]}', { court: "District Court", judge: null, names: ["A"], locations: ["Bondi"] }],
    ["a fenced block marked JSON", 'Here you go:\n```JSON\n{"matter":"R v Lee","defence":""}\n```\nthanks', { matter: "R v Lee", defence: null, names: [] }],
    ["a bare fence", '```\n{"names":' + JSON.stringify(names30) + "}\n```", { names: names30.slice(0, 24) }],
    ["markup inside text", '{"judge":"<img src=x onerror=alert(1)>"}', { judge: "<img src=x onerror=alert(1)>" }],
  ])("%s parses", (_, answer, expected) => expect(parseEntitiesAnswer(answer)).toMatchObject(expected));

  it.each([
    ["prose", "The hearing concerned a bail application.", /JSON|Unexpected/],
    ["truncated JSON", '{"court":"Dist', /JSON|Unterminated|Unexpected/],
    ["a list", '["a"]', /not a JSON object/],
    ["a court that is not text", '{"court":{"name":"x"}}', /"court" is not text/],
  ])("%s fails", (_, answer, message) => expect(() => parseEntitiesAnswer(answer)).toThrow(message));

  it("parses a 1 MB answer", () => {
    const big = JSON.stringify({ names: ["A"], matter: "m".repeat(1_000_000) });
    expect(parseEntitiesAnswer(big).matter).toHaveLength(1_000_000);
  });
});

describe("merging an analysis", () => {
  const record = { generatedAt: "t", sourceWordCount: 1, sourceTextHash: "h" } as MatterIntelAnalysis;

  it("keeps stored known speakers and adds the first new names up to 24", () => {
    const stored = ["S1", "S2", "S3", "S4", "S5"];
    const names = ["S2", ...Array.from({ length: 23 }, (_, i) => `N${i}`)];
    const next = mergeAnalysisIntoMetadata({ knownSpeakers: stored }, record, { ...emptyEntities(), names }, false);
    expect(next.knownSpeakers).toEqual([...stored, ...names.slice(1, 20)]);
  });

  it("carries speakers an import stored as text", () => {
    const next = mergeAnalysisIntoMetadata({ knownspeakers: "Ann, Bob" }, record, { ...emptyEntities(), names: ["Bob", "Cy"] }, false);
    expect(next.knownSpeakers).toEqual(["Ann", "Bob", "Cy"]);
  });

  it("fills only empty facts, by the shorter key lists, and never the matter under a case title", () => {
    const facts = { ...emptyEntities(), court: "C", judge: "J", matter: "M", prosecutor: "P", defence: "D", locations: ["L"] };
    const meta = { courtName: "Stored court", crown: "Stored crown", place: "p", defendant: "x", locations: ["old"], other: 1 };
    expect(mergeAnalysisIntoMetadata(meta, record, facts, false)).toEqual({
      ...meta,
      aiMatterIntel: record,
      judge: "J",
      matter: "M",
      defence: "D",
      locations: ["L"],
    });
    expect(mergeAnalysisIntoMetadata({}, record, facts, true)).not.toHaveProperty("matter");
  });
});

// Case metadata and model answers come from outside: random texts never break the readers.
describe("random input", () => {
  let seed = 7;
  const rand = (n: number) => {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    return seed % n;
  };
  const pieces = ['{', '}', '[', ']', '"', ':', ',', "\n", "\r\n", " ", "court", "names", "null", "1", "```", "json", "é", "\u200b", "😀", "a"];
  const randomText = () => Array.from({ length: rand(40) }, () => pieces[rand(pieces.length)]).join("");

  it("reads 2,000 random texts as metadata and as facts answers without an unexpected failure", () => {
    for (let i = 0; i < 2000; i++) {
      const text = randomText();
      const meta = parseCaseMetadata(text);
      expect(typeof meta === "object" && meta !== null && !Array.isArray(meta)).toBe(true);
      expect(() => deriveMatterFields({ caseTitle: null }, meta)).not.toThrow();
      try {
        const facts = parseEntitiesAnswer(text);
        expect(facts.names.length).toBeLessThanOrEqual(24);
        expect(facts.locations.length).toBeLessThanOrEqual(16);
      } catch (err) {
        expect(err).toBeInstanceOf(Error);
      }
      expect(textHash(text)).toMatch(/^[0-9a-f]{1,8}$/);
    }
  });
});
