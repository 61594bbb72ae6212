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

function showStructure(words: WordJson[]) {
  const fake = createFakeNative({});
  const api = createDesktopApi({ invoke: fake.native.invoke, listen: fake.native.listen });
  const store = createProofreaderStore("t1", { api, playableAudioUrl: async () => null, peakSourcePath: () => null });
  store.applyFirstRecord({ id: "t1", rawJson: JSON.stringify(words) } as Transcript);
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
  it.each<[string, WordJson[], string]>([
    ["no words", [], NONE],
    [
      "a speaker change ahead",
      [
        { word: "Order", start: 0, end: 1, speaker: "JUDGE" },
        { word: "Thank", start: 3, end: 3.5, speaker: "COUNSEL" },
      ],
      "Suggested speaker split at",
    ],
  ])("%s shows %j", (_name, words, text) => {
    showStructure(words);
    expect(document.body.textContent).toContain(text);
    expect(document.body.textContent!.includes(NONE)).toBe(text === NONE);
  });
});
