// The range preview a menu opens for a selected range: one player at a time, a new one for every
// new source or range, on the mix file of the whole recording (none for a chunked recording).
import { RangePreviewPlayer, type TimeSelection } from "@/features/playback";

export interface PreviewAudio {
  /** The mix of the whole recording; null while there is no one file to play a range of. */
  src: string | null;
  mixPeaks?: { min: ArrayLike<number>; max: ArrayLike<number>; duration: number } | null;
}

export interface PreviewRequest {
  range: TimeSelection;
  anchor: { left: number; top: number } | null;
}

export function SelectionPreview({ audio, request, onClose }: { audio: PreviewAudio | null | undefined; request: PreviewRequest | null; onClose: () => void }) {
  const src = audio?.src ?? null;
  if (!request || !src) return null;
  return (
    <RangePreviewPlayer
      key={`${src}|${request.range.start}|${request.range.end}`}
      src={src}
      range={request.range}
      anchor={request.anchor}
      mixPeaks={audio?.mixPeaks ?? null}
      onClose={onClose}
    />
  );
}
