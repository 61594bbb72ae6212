// The channel settings of a transcript (labels, enabled flags, volumes) and the prompts a saved
// volume change raises. A new configuration is saved 400 ms after the last change (a fader sends
// many), and at once when the page closes; words follow renamed channel labels. A channel still
// carrying an empty or default label takes the name its words suggest (automatic labels).
import type { WordJson } from "@qeb/pipeline";
import type { DesktopApi } from "@/api/desktopApi";
import type { Transcript } from "@/api/records";
import { inferChannelNamesFromSpeakers } from "../state/channelNames";
import { VOLUME_NOTE_HIDE_MS, VOLUME_PROMPT_MIN_DELTA_PERCENT } from "../state/proofreaderPrefs";
import { type ChannelConfigEntry, readChannelConfig, writeChannelConfig } from "../state/reviewData";
import { sameWordFields } from "../state/wordFieldsMemo";
import { autoLabelConfig, relabelWordsForConfig } from "../state/wordListOps";
import { createSlice } from "./slice";
import type { WordsStore } from "./wordsStore";

export const CHANNEL_CONFIG_DELAY_MS = 400;

const INFERENCE_FIELDS: readonly (keyof WordJson)[] = ["channel", "speaker", "start", "end"];

export interface VolumeCommit {
  channelIndex: number;
  fromVolume: number;
  toVolume: number;
  deltaPercent: number;
}

export interface VolumeNotice {
  channelIndex: number;
  channelLabel: string;
  gainPercent: number;
  deltaPercent: number;
}

export interface ChannelsState {
  channelConfig: ChannelConfigEntry[];
  promptAfterVolumeSave: boolean;
  /** A large saved change: asks whether to re-transcribe. */
  volumePrompt: VolumeNotice | null;
  /** A small saved change: a note that hides itself. */
  volumeNote: VolumeNotice | null;
}

/**
 * `mayAutoLabel` says whether automatic labels may act now: not while the recording is still being
 * transcribed (the run writes the words then, and a relabelled copy written from the page could
 * replace newer ones); the owner calls `followInferredNames` once that changes.
 */
export function createChannelsStore(id: string, api: DesktopApi, words: WordsStore, isOpen: () => boolean, mayAutoLabel: () => boolean = () => true) {
  const slice = createSlice<ChannelsState>({ channelConfig: [], promptAfterVolumeSave: true, volumePrompt: null, volumeNote: null });
  let saveTimer: ReturnType<typeof setTimeout> | null = null;
  let noteTimer: ReturnType<typeof setTimeout> | null = null;
  let pendingVolumeCommit: VolumeCommit | null = null;
  let inferredFrom: readonly WordJson[] = [];
  let inferred: Array<string | null> = [];

  const setVolumeNote = (note: VolumeNotice | null) => {
    if (noteTimer !== null) clearTimeout(noteTimer);
    noteTimer = note ? setTimeout(() => slice.set((s) => (s.volumeNote === note ? { volumeNote: null } : {})), VOLUME_NOTE_HIDE_MS) : null;
    slice.set({ volumeNote: note });
  };

  const save = async () => {
    saveTimer = null;
    const config = slice.get().channelConfig;
    try {
      await api.updateTranscriptChannelConfig(id, writeChannelConfig(config));
    } catch (error) {
      console.error("Failed to persist channel config", error);
      return;
    }
    const commit = pendingVolumeCommit;
    pendingVolumeCommit = null;
    if (!commit || !isOpen() || !slice.get().promptAfterVolumeSave) return;
    const entry = config.find((e) => e.index === commit.channelIndex);
    const notice: VolumeNotice = {
      channelIndex: commit.channelIndex,
      channelLabel: entry?.label || `Channel ${commit.channelIndex + 1}`,
      gainPercent: Math.min(300, Math.max(1, Math.round(commit.toVolume * 100))),
      deltaPercent: commit.deltaPercent,
    };
    const large = commit.deltaPercent >= VOLUME_PROMPT_MIN_DELTA_PERCENT;
    slice.set({ volumePrompt: large ? notice : null });
    setVolumeNote(large ? null : notice);
  };

  const changeChannelConfig = (next: ChannelConfigEntry[], options: { relabelWords?: boolean } = {}) => {
    const previous = slice.get().channelConfig;
    slice.set({ channelConfig: next });
    if (saveTimer !== null) clearTimeout(saveTimer);
    // An empty configuration is never stored.
    saveTimer = next.length > 0 ? setTimeout(() => void save(), CHANNEL_CONFIG_DELAY_MS) : null;
    if (options.relabelWords !== false) {
      const relabelled = relabelWordsForConfig(words.current(), previous, next);
      if (relabelled) void words.writeWordsDirect(relabelled, "Failed to persist speaker rename");
    }
    // Read after the words followed the new labels, so the names are not those of the old ones.
    followInferredNames();
  };

  /** Automatic labels: entries whose label is empty or the default "Channel n" take the name the
   *  channel's words suggest, as one configuration change. Labels the reviewer gave stay. */
  function followInferredNames() {
    if (!isOpen() || !mayAutoLabel()) return;
    // A heard mark replaces the list: the names are read again only when a field they depend on
    // changed. Called as the list changes, it reads the list as it is (no marks put on it here).
    const list = words.peek();
    if (!sameWordFields(inferredFrom, list, INFERENCE_FIELDS)) inferred = inferChannelNamesFromSpeakers(list);
    inferredFrom = list;
    const config = slice.get().channelConfig;
    if (config.length === 0 || inferred.length === 0) return;
    const next = autoLabelConfig(config, inferred);
    if (next) changeChannelConfig(next);
  }
  words.slice.subscribe(followInferredNames);

  return {
    slice,
    current: () => slice.get().channelConfig,
    apply(record: Transcript) {
      slice.set({ channelConfig: readChannelConfig(record.channelConfig) ?? [] });
      followInferredNames();
    },
    changeChannelConfig,
    followInferredNames,
    /** The mixer's report of a finished volume drag: prompts follow its save. */
    commitVolume(commit: VolumeCommit) {
      pendingVolumeCommit = commit;
      slice.set({ volumePrompt: null });
      setVolumeNote(null);
    },
    setPromptAfterVolumeSave: (on: boolean) => slice.set({ promptAfterVolumeSave: on }),
    setVolumePrompt: (notice: VolumeNotice | null) => slice.set({ volumePrompt: notice }),
    setVolumeNote,
    /** The page closes: a configuration still waiting is saved now; notes stop. */
    flush() {
      if (noteTimer !== null) clearTimeout(noteTimer);
      noteTimer = null;
      if (saveTimer === null) return;
      clearTimeout(saveTimer);
      void save();
    },
  };
}

export type ChannelsStore = ReturnType<typeof createChannelsStore>;
