// The listen-only audio player page and its players, reached from outside only through this file.
export { AudioPlayerPage, CHANNEL_PEAK_BINS, MIX_PEAK_BINS } from "./AudioPlayerPage";
export { SingleFilePlayer } from "./SingleFilePlayer";
export type { PeaksData, SingleFilePlayerProps } from "./SingleFilePlayer";
export { TrmPlayer } from "./TrmPlayer";
export type { TrmPlayerProps } from "./TrmPlayer";
export { ChannelFilesPlayer, channelFileColor, defaultChannelConfig } from "./ChannelFilesPlayer";
export type { ChannelConfig, ChannelFilesPlayerProps, ChannelSetting } from "./ChannelFilesPlayer";
export { parseCheckpoints, serializeCheckpoints, newCheckpointId } from "./checkpoints";
export type { PlayerCheckpoint } from "./checkpoints";
