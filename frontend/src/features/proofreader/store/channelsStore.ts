// The channel settings of a transcript (labels, enabled flags, volumes) and the prompts a saved
// volume change raises. A new configuration is saved 400 ms after the last change (a fader sends
// many), and at once when the page closes; words follow renamed channel labels.
import type { DesktopApi } from "@/api/desktopApi";
import type { Transcript } from "@/api/records";
import { VOLUME_NOTE_HIDE_MS, VOLUME_PROMPT_MIN_DELTA_PERCENT } from "../state/proofreaderPrefs";
import { type ChannelConfigEntry, readChannelConfig, writeChannelConfig } from "../state/reviewData";
import { relabelWordsForConfig } from "../state/wordListOps";
import { createSlice } from "./slice";
import type { WordsStore } from "./wordsStore";

export const CHANNEL_CONFIG_DELAY_MS = 400;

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

export function createChannelsStore(id: string, api: DesktopApi, words: WordsStore, isOpen: () => boolean) {
  const slice = createSlice<ChannelsState>({ channelConfig: [], promptAfterVolumeSave: true, volumePrompt: null, volumeNote: null });
  let saveTimer: ReturnType<typeof setTimeout> | null = null;
  let noteTimer: ReturnType<typeof setTimeout> | null = null;
  let pendingVolumeCommit: VolumeCommit | null = null;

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

  return {
    slice,
    current: () => slice.get().channelConfig,
    apply(record: Transcript) {
      slice.set({ channelConfig: readChannelConfig(record.channelConfig) ?? [] });
    },
    changeChannelConfig(next: ChannelConfigEntry[], options: { relabelWords?: boolean } = {}) {
      const previous = slice.get().channelConfig;
      slice.set({ channelConfig: next });
      if (saveTimer !== null) clearTimeout(saveTimer);
      // An empty configuration is never stored.
      saveTimer = next.length > 0 ? setTimeout(() => void save(), CHANNEL_CONFIG_DELAY_MS) : null;
      if (options.relabelWords !== false) {
        const relabelled = relabelWordsForConfig(words.current(), previous, next);
        if (relabelled) void words.writeWordsDirect(relabelled, "Failed to persist speaker rename");
      }
    },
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
