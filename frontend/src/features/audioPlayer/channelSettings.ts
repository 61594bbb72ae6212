// The channel list of the channel files player and its colours.

export const CHANNEL_FILE_COLORS = ["#3b82f6", "#10b981", "#f59e0b", "#ef4444"] as const;
export const NO_CHANNEL_COLOR = "#6b7280";

export const channelFileColor = (index: number | null | undefined): string =>
  typeof index === "number" && Number.isInteger(index) && index >= 0 ? CHANNEL_FILE_COLORS[index % 4]! : NO_CHANNEL_COLOR;

export interface ChannelSetting {
  index: number;
  label: string;
  enabled: boolean;
  volume: number;
}

export interface ChannelConfig {
  channels: ChannelSetting[];
}
