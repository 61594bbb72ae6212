// The TRM recording's container facts as the native prober reports them. Tags come from the file
// itself and are shown as text only.
import { FileAudio, Info, X } from "lucide-react";
import { useEffect, useState } from "react";
import { useDesktopApi } from "@/api/NativeContext";
import type { FfprobeInfo } from "@/api/records";
import { audioFileInfo, conversionTip } from "@/domain/audioFiles/fileInfo";
import { formatSampleRate, formatTrmBitRate, formatTrmDuration, formatTrmSize, tagLabel } from "./trmFormat";

type Stream = NonNullable<FfprobeInfo["streams"]>[number];

export function TrmInfoPanel({ trmFilePath }: { trmFilePath: string | null | undefined }) {
  const api = useDesktopApi();
  const [probe, setProbe] = useState<FfprobeInfo | null>(null);
  const [loading, setLoading] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [expanded, setExpanded] = useState(false);

  useEffect(() => {
    if (!trmFilePath) return;
    let live = true;
    setLoading(true);
    setLoadError(null);
    api.ffprobeAudio(trmFilePath).then(
      (reply) => live && setProbe(reply),
      (error: unknown) => {
        console.error("Failed to load TRM metadata:", error);
        if (live) setLoadError("Failed to load audio metadata");
      },
    ).finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [api, trmFilePath]);

  if (!trmFilePath) return null;
  const format = (probe?.format ?? {}) as Record<string, unknown>;
  const streams: Stream[] = Array.isArray(probe?.streams) ? probe.streams : [];
  const tags = format.tags && typeof format.tags === "object" ? Object.entries(format.tags as Record<string, unknown>) : [];
  return (
    <section className="rounded-lg border border-border" data-trm-info="">
      <button type="button" className="flex w-full items-center gap-2 px-3 py-2 text-left text-sm" aria-expanded={expanded} onClick={() => setExpanded((e) => !e)}>
        <FileAudio className="size-4" />
        <span className="font-medium">TRM File Metadata</span>
        {loading && <span className="text-xs text-muted-foreground">(loading...)</span>}
        <span className="ml-auto text-xs text-muted-foreground">{expanded ? "Hide" : "Show"}</span>
      </button>
      {expanded && (
        <div className="space-y-3 border-t border-border p-3 text-sm">
          {loadError && <p className="rounded border border-red-500/40 bg-red-500/10 p-2 text-red-300">{loadError}</p>}
          {probe && (
            <div>
              <h3 className="mb-1 text-xs font-semibold text-muted-foreground">Format Information</h3>
              <dl className="grid grid-cols-2 gap-x-3 gap-y-1">
                <dt>Format</dt>
                <dd>{typeof format.format_name === "string" ? format.format_name : "--"}</dd>
                <dt>Duration</dt>
                <dd className="font-mono">{formatTrmDuration(format.duration)}</dd>
                <dt>File Size</dt>
                <dd>{formatTrmSize(format.size)}</dd>
                <dt>Bitrate</dt>
                <dd>{formatTrmBitRate(format.bit_rate)}</dd>
              </dl>
            </div>
          )}
          {streams.length > 0 && (
            <div>
              <h3 className="mb-1 text-xs font-semibold text-muted-foreground">Audio Streams ({streams.length})</h3>
              {streams.map((s, i) => (
                <div key={i} className="mb-1 rounded border border-border p-2" data-trm-stream="">
                  <div className="flex items-center gap-2">
                    <span>Stream {typeof s.index === "number" ? s.index : i}</span>
                    <span className="rounded bg-secondary px-1.5 text-[10px]">{typeof s.codec_name === "string" && s.codec_name ? s.codec_name.toUpperCase() : "Unknown"}</span>
                  </div>
                  <p>Sample Rate: {formatSampleRate(s.sample_rate)}</p>
                  <p>Channels: {typeof s.channels === "number" ? s.channels : "--"}</p>
                  {s.channel_layout && <p>Layout: {String(s.channel_layout)}</p>}
                </div>
              ))}
            </div>
          )}
          {tags.length > 0 && (
            <div>
              <h3 className="mb-1 text-xs font-semibold text-muted-foreground">Metadata Tags</h3>
              {tags.map(([name, value]) => (
                <p key={name} className="break-all">
                  <span className="text-muted-foreground">{tagLabel(name)}:</span> {String(value)}
                </p>
              ))}
            </div>
          )}
        </div>
      )}
    </section>
  );
}

/** How TRM recordings are handled; dismissed for as long as it stays mounted. */
export function TrmHintCard({ filepath }: { filepath: string | null | undefined }) {
  const [dismissed, setDismissed] = useState(false);
  if (!filepath || !audioFileInfo(filepath).isTRM || dismissed) return null;
  return (
    <section className="rounded-lg border border-sky-500/40 bg-sky-500/10 p-3 text-sm" data-trm-hint="">
      <header className="flex items-start gap-2">
        <Info className="mt-0.5 size-4 text-sky-400" />
        <div className="flex-1">
          <h3 className="font-medium">Direct TRM Playback Enabled</h3>
          <p className="text-xs text-muted-foreground">No conversion needed for listening</p>
        </div>
        <button type="button" title="Dismiss" aria-label="Dismiss" className="rounded p-1 hover:bg-secondary" onClick={() => setDismissed(true)}>
          <X className="size-4" />
        </button>
      </header>
      <p className="mt-2 text-xs">{conversionTip(filepath)}</p>
      <ul className="mt-2 space-y-0.5 rounded bg-black/20 p-2 text-xs">
        <li>
          <strong>For playback:</strong> TRM files play directly as AAC audio (no conversion delay)
        </li>
        <li>
          <strong>For transcription:</strong> Auto-converts to MP3 when sending to Replicate/Whisper APIs
        </li>
        <li>
          <strong>Multi-channel:</strong> All 4 channels available for mixing and playback
        </li>
      </ul>
    </section>
  );
}
