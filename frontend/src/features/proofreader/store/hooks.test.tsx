// Which readers a heard mark and a fader move re-render: only those whose selected value changed.
import type { WordJson } from "@qeb/pipeline";
import { act, render } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { createDesktopApi } from "@/api/desktopApi";
import type { Transcript } from "@/api/records";
import { createFakeNative } from "@/test/fakeNative";
import { useChannelLabels, useFirstWordsByChannel, useLabelLookup, useParagraphs } from "../page/derived";
import { resetWordSaveQueues } from "../state/wordSaveQueue";
import { ProofreaderStoreProvider, useChannels, useWords } from "./hooks";
import { createProofreaderStore, type ProofreaderStore } from "./proofreaderStore";

const config = [
  { index: 0, label: "Judge", path: "/0", enabled: true, volume: 1 },
  { index: 1, label: "Counsel", path: "/1", enabled: true, volume: 1 },
];

function mount() {
  const fake = createFakeNative({ update_transcript_channel_config: () => null, update_transcript_data: () => null });
  const api = createDesktopApi({ invoke: fake.native.invoke, listen: fake.native.listen });
  const store = createProofreaderStore("t1", { api, playableAudioUrl: async () => null, peakSourcePath: () => null });
  const words: WordJson[] = [
    { word: "Order", start: 0, end: 1, channel: 0, speaker: "A" },
    { word: "Yes", start: 1, end: 2, channel: 1, speaker: "B" },
    // The judge's words past the first eight, which the mixer's first words leave out.
    ...Array.from({ length: 8 }, (_, i) => ({ word: "further", start: 2 + i, end: 2.5 + i, channel: 0, speaker: "A" })),
  ];
  store.applyFirstRecord({ id: "t1", rawJson: JSON.stringify(words), channelConfig: JSON.stringify(config) } as Transcript);
  const renders: Record<string, number> = {};
  const probe = (name: string, use: () => unknown) =>
    function Probe() {
      use();
      renders[name] = (renders[name] ?? 0) + 1;
      return null;
    };
  const readers = {
    wholeList: probe("wholeList", useWords),
    paragraphs: probe("paragraphs", useParagraphs),
    firstWords: probe("firstWords", useFirstWordsByChannel),
    labels: probe("labels", useLabelLookup),
    channelConfig: probe("channelConfig", () => useChannels((s) => s.channelConfig)),
  };
  render(
    <ProofreaderStoreProvider store={store}>
      {Object.entries(readers).map(([name, Reader]) => (
        <Reader key={name} />
      ))}
    </ProofreaderStoreProvider>,
  );
  for (const k of Object.keys(renders)) renders[k] = 0;
  return { store, renders };
}

const heardMark = (s: ProofreaderStore) => s.words.setWords(s.words.current().map((w, i) => (i === 0 ? { ...w, confirmed: true } : w)));
const retype = (at: (list: WordJson[]) => number) => (s: ProofreaderStore) => {
  const list = s.words.current();
  const i = at(list);
  s.words.setWords(list.map((w, j) => (j === i ? { ...w, word: "Order." } : w)));
};
const faderMove = (s: ProofreaderStore) => s.channels.changeChannelConfig(config.map((e) => (e.index === 1 ? { ...e, volume: 1.8 } : e)));
const rename = (s: ProofreaderStore) => s.channels.changeChannelConfig(config.map((e) => (e.index === 1 ? { ...e, label: "Witness" } : e)), { relabelWords: false });

beforeEach(() => resetWordSaveQueues());

describe("selector re-renders", () => {
  it.each<[string, (s: ProofreaderStore) => void, string[]]>([
    ["a heard mark", heardMark, ["wholeList", "paragraphs"]],
    ["an edit past the channel's first words", retype((list) => list.length - 1), ["wholeList", "paragraphs"]],
    ["an edit of a channel's first words", retype(() => 0), ["wholeList", "paragraphs", "firstWords"]],
    ["a fader move", faderMove, ["channelConfig"]],
    ["a channel rename", rename, ["paragraphs", "labels", "channelConfig"]],
  ])("%s re-renders only %j", (_name, change, expected) => {
    const { store, renders } = mount();
    act(() => change(store));
    expect(Object.keys(renders).filter((k) => renders[k]! > 0)).toEqual(expected);
  });
});

describe("the transcript's channel labels", () => {
  it("keep their identity while the words suggest the same names, and follow the words' speaker", () => {
    const { store } = mount();
    const seen: Array<Array<string | null>> = [];
    function Reader() {
      seen.push(useChannelLabels());
      return null;
    }
    render(
      <ProofreaderStoreProvider store={store}>
        <Reader />
      </ProofreaderStoreProvider>,
    );
    const named = seen.at(-1)!;
    expect(named).toEqual(["Judge", "Counsel"]);
    // A typed commit that split a word: the list and the timings change, the names do not.
    act(() => {
      const list = store.words.current();
      const last = list.at(-1)!;
      store.words.setWords([...list.slice(0, -1), { ...last, word: "fur", end: last.start + 0.2 }, { ...last, word: "ther", start: last.start + 0.2 }]);
    });
    expect(seen.at(-1)).toBe(named);
    // A channel without a label of its own is named after the speaker its words give it.
    act(() => store.words.setWords([...store.words.current(), ...Array.from({ length: 5 }, (_, i) => ({ word: "noted", start: 20 + i, end: 21 + i, channel: 2, speaker: "Clerk" }))]));
    expect(seen.at(-1)).toEqual(["Judge", "Counsel", "Clerk"]);
  });
});
