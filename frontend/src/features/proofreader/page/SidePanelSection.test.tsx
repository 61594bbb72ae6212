// The "Structure" tab: the paragraph actions, then the suggested split ahead of the playhead or
// the line saying there is none.
import type { WordJson } from "@qeb/pipeline";
import { render } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { createDesktopApi } from "@/api/desktopApi";
import type { Transcript } from "@/api/records";
import { AudioSyncProvider } from "@/features/playback";
import { createFakeNative } from "@/test/fakeNative";
import { resetWordSaveQueues } from "../state/wordSaveQueue";
import { ProofreaderStoreProvider } from "../store/hooks";
import { createProofreaderStore } from "../store/proofreaderStore";
import { StructureTab } from "./SidePanelSection";

const NONE = "No suggested speaker splits for this transcript.";

const named = JSON.stringify([
  { index: 0, label: "Judge", path: "/0", enabled: true, volume: 1 },
  { index: 1, label: "Counsel", path: "/1", enabled: true, volume: 1 },
]);

function showStructure(words: WordJson[], channelConfig: string | null) {
  const fake = createFakeNative({});
  const api = createDesktopApi({ invoke: fake.native.invoke, listen: fake.native.listen });
  const store = createProofreaderStore("t1", { api, playableAudioUrl: async () => null, peakSourcePath: () => null });
  store.applyFirstRecord({ id: "t1", rawJson: JSON.stringify(words), channelConfig } as Transcript);
  render(
    <ProofreaderStoreProvider store={store}>
      <AudioSyncProvider>
        <StructureTab />
      </AudioSyncProvider>
    </ProofreaderStoreProvider>,
  );
}

beforeEach(() => resetWordSaveQueues());

describe("structure tab", () => {
  it.each<[string, WordJson[], string | null, string]>([
    ["no words", [], null, NONE],
    [
      "a speaker change ahead",
      [
        { word: "Order", start: 0, end: 1, speaker: "JUDGE" },
        { word: "Thank", start: 3, end: 3.5, speaker: "COUNSEL" },
      ],
      null,
      "Suggested speaker split at",
    ],
    [
      "one diarised speaker on two named channels",
      [
        { word: "Order", start: 0, end: 1, speaker: "SPEAKER_00", channel: 0 },
        { word: "Thank", start: 3, end: 3.5, speaker: "SPEAKER_00", channel: 1 },
      ],
      named,
      "Suggested speaker split at",
    ],
  ])("%s shows %j", (_name, words, config, text) => {
    showStructure(words, config);
    expect(document.body.textContent).toContain(text);
    expect(document.body.textContent!.includes(NONE)).toBe(text === NONE);
  });
});
