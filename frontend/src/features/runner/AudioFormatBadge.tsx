import { FileAudio, Music } from "lucide-react";
import { cn } from "@/shared/lib/cn";
import { formatBadgeLook, type BadgeSize } from "@/domain/audioFiles/fileInfo";

const SIZES: Record<BadgeSize, { icon: number; text: string }> = {
  sm: { icon: 10, text: "text-[10px] px-1.5 py-0.5" },
  md: { icon: 12, text: "text-xs px-2 py-1" },
  lg: { icon: 14, text: "text-sm px-3 py-1.5" },
};

export interface AudioFormatBadgeProps {
  filepath: string | null | undefined;
  size?: BadgeSize;
  showIcon?: boolean;
}

/** The coloured format label of an audio file (TRM, MP3, …); nothing for an empty path. */
export function AudioFormatBadge({ filepath, size = "md", showIcon = true }: AudioFormatBadgeProps) {
  const look = formatBadgeLook(filepath ?? "");
  if (!look) return null;
  const s = SIZES[size];
  const Icon = look.isTRM ? FileAudio : Music;
  return (
    <span
      title={look.tooltip}
      data-testid="audio-format-badge"
      className={cn("inline-flex items-center gap-1 rounded border font-medium", s.text, look.colorClass)}
    >
      {showIcon ? <Icon size={s.icon} aria-hidden="true" /> : null}
      {look.text}
    </span>
  );
}
