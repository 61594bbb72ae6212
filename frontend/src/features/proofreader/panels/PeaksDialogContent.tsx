// The peaks inspector's full-screen window: an overview with the hints and a copy of the whole
// record, the per-channel table, and the raw JSON.
import { X } from "lucide-react";
import { useEffect, useState } from "react";
import { copyText } from "@/shared/lib/copyText";
import { DialogContent, DialogTitle, Tabs, TabsContent, TabsList, TabsTrigger } from "@/shared/ui";
import type { PeakDiagnosticsReport } from "@/features/playback";

const fileName = (path: string) => path.replace(/\\/g, "/").split("/").pop() ?? path;
const dash = (v: number | null | undefined, f: (n: number) => string) => (typeof v === "number" && Number.isFinite(v) ? f(v) : "—");

export interface PeaksDialogContentProps {
  snapshot: PeakDiagnosticsReport;
  json: string;
  tab: string;
  onTabChange: (tab: string) => void;
  onClose: () => void;
}

export function PeaksDialogContent({ snapshot, json, tab, onTabChange, onClose }: PeaksDialogContentProps) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 2000);
    return () => clearTimeout(timer);
  }, [copied]);
  return (
    <DialogContent
      className="flex flex-col p-0"
      style={{ zIndex: 10060, height: "90vh", width: "90vw", maxWidth: "min(1400px, 96vw)" }}
      aria-describedby={undefined}
      overlayProps={{ style: { zIndex: 10060 } }}
    >
      <header className="flex items-center gap-2 border-b border-border px-4 py-3">
        <div className="flex-1">
          <DialogTitle>Peaks & composite waveform</DialogTitle>
          <p className="text-xs text-muted-foreground">
            {snapshot.transcriptId ?? "—"} · {snapshot.filename ?? "—"} · Esc to close
          </p>
        </div>
        <button type="button" aria-label="Close" className="rounded p-1 hover:bg-secondary" onClick={onClose}>
          <X className="size-4" />
        </button>
      </header>
      <Tabs value={tab} onValueChange={onTabChange} orientation="vertical" className="flex min-h-0 flex-1">
        <TabsList className="flex w-36 flex-col items-stretch border-r border-border p-2">
          <TabsTrigger value="overview">Overview</TabsTrigger>
          <TabsTrigger value="channels">Channels</TabsTrigger>
          <TabsTrigger value="json">Raw JSON</TabsTrigger>
        </TabsList>
        <TabsContent value="overview" className="flex-1 space-y-3 overflow-auto p-4">
          <div className="rounded border border-border p-3">
            <h3 className="font-medium">What you are inspecting</h3>
            <ul className="mt-1 list-disc space-y-1 pl-5 text-xs">
              <li>
                channelPeakLayers (the overlay of the main bar) has one layer per channel configuration row that has merged peaks. Each layer carries the raw min / max bins and the mixer volume (gain) that scales its height in CompositeChannelWaveform.
              </li>
              <li>
                peakSource is "precomputed_db" when the bins come from the transcript's channelPeaksJson, and "client_fetch" when the shell's decoder produced them because the stored bins for that path were missing.
              </li>
              <li>The per-channel bars of the mixer drop-down use the same peak objects, and the level hints come from channel_volume_data (bin counts under Channels).</li>
            </ul>
          </div>
          {snapshot.notes.length > 0 && (
            <div className="rounded border border-amber-500/40 bg-amber-500/10 p-3">
              <h3 className="font-medium">Hints</h3>
              <ul className="mt-1 list-disc pl-5 text-xs">
                {snapshot.notes.map((n, i) => (
                  <li key={i}>{n}</li>
                ))}
              </ul>
            </div>
          )}
          <div className="flex items-center gap-3">
            <button type="button" className="rounded border border-border px-3 py-1" onClick={() => copyText(json).then(() => setCopied(true), () => {})}>
              {copied ? "Copied" : "Copy full JSON"}
            </button>
            <span className="text-xs text-muted-foreground">
              Overlay layers: {snapshot.compositeOverlayLayerCount ?? "—"} · mix bins: {snapshot.mixPeaks?.bins ?? "—"}
            </span>
          </div>
        </TabsContent>
        <TabsContent value="channels" className="flex-1 overflow-auto p-4">
          <table className="w-full text-left text-xs">
            <thead>
              <tr>
                {["Ch", "Label", "peakSource", "vol", "fetch", "bins", "dur (s)", "mean env", "file"].map((h) => (
                  <th key={h} className="px-1 py-1">
                    {h}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {snapshot.channels.map((c) => {
                const fetch = c.peakFetch ? (c.peakFetch.ok ? "ok" : c.peakFetch.error || "err") : "—";
                return (
                  <tr key={c.listPosition} data-channel-row="">
                    <td className="px-1">{c.channelIndex}</td>
                    <td className="px-1">{c.label}</td>
                    <td className="px-1">{c.peakSource}</td>
                    <td className="px-1">{c.volume.toFixed(2)}</td>
                    <td className="max-w-[12rem] truncate px-1" title={c.peakFetch?.error}>
                      {fetch}
                    </td>
                    <td className="px-1">{dash(c.peaks?.bins, String)}</td>
                    <td className="px-1">{dash(c.peaks?.durationSec, (n) => n.toFixed(2))}</td>
                    <td className="px-1">{dash(c.peaks?.meanHalfEnvelope, (n) => n.toExponential(3))}</td>
                    <td className="px-1" title={c.path}>
                      {fileName(c.path)}
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
          {snapshot.channelVolumeRms && (
            <p className="mt-2 text-xs text-muted-foreground">
              channel_volume_data: {snapshot.channelVolumeRms.seriesCount} series · {snapshot.channelVolumeRms.byChannel.map((e) => `ch${e.ch}=${e.rmsBins} bins`).join(", ")}
            </p>
          )}
        </TabsContent>
        <TabsContent value="json" className="flex-1 overflow-auto p-4">
          <pre className="min-h-[320px] font-mono text-xs break-all whitespace-pre-wrap">{json}</pre>
        </TabsContent>
      </Tabs>
    </DialogContent>
  );
}
