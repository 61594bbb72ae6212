// The listen-only audio player page and its players, reached from outside only through this file.
export { AudioPlayerPage } from "./AudioPlayerPage";
export { CHANNEL_PEAK_BINS, MIX_PEAK_BINS } from "./useAudioPlayerRecord";
export { SingleFilePlayer } from "./SingleFilePlayer";
export type { PeaksData, SingleFilePlayerProps } from "./SingleFilePlayer";
export { TrmPlayer } from "./TrmPlayer";
export type { TrmPlayerProps } from "./TrmPlayer";
export { ChannelFilesPlayer, defaultChannelConfig } from "./ChannelFilesPlayer";
export { channelFileColor } from "./channelSettings";
export { ChannelWords, groupWordsByChannel } from "./ChannelWords";
export type { ChannelConfig, ChannelFilesPlayerProps, ChannelSetting } from "./ChannelFilesPlayer";
export { parseCheckpoints, serializeCheckpoints, newCheckpointId } from "./checkpoints";
export type { PlayerCheckpoint } from "./checkpoints";
