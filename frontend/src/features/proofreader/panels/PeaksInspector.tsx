// An administrator's window onto the composite waveform's inputs: the peak source of each
// channel, the gains, the bin counts and the diagnostic hints. File paths and errors are text.
import { useEffect, useState } from "react";
import { Dialog } from "@/shared/ui";
import type { PeakDiagnosticsReport } from "@/features/playback";
import { PeaksDialogContent } from "./PeaksDialogContent";

export function PeaksInspector({ snapshot }: { snapshot: PeakDiagnosticsReport | null }) {
  const [modalOpen, setModalOpen] = useState(false);
  const [tab, setTab] = useState("overview");

  useEffect(() => {
    if (!snapshot) setModalOpen(false);
  }, [snapshot]);

  const json = snapshot ? JSON.stringify(snapshot, null, 2) : "";
  return (
    <div className="space-y-2 text-sm" data-peaks-inspector="">
      <p className="text-muted-foreground">
        Inspect the composite waveform inputs (channelPeakLayers, peak sources, mixer gain) in a large window, so that JSON and tables are easy to read.
      </p>
      <button
        type="button"
        disabled={!snapshot}
        className="rounded border border-border px-3 py-1 disabled:opacity-50"
        onClick={() => {
          setTab("overview");
          setModalOpen(true);
        }}
      >
        Open full-screen inspector
      </button>
      <p className="text-xs text-muted-foreground">
        {snapshot
          ? `Transcript ${snapshot.transcriptId ?? "—"} · ${snapshot.filename ?? "—"} · ${snapshot.capturedAtIso}`
          : "Waiting for snapshot from the header bar…"}
      </p>
      {snapshot && (
        <Dialog open={modalOpen} onOpenChange={setModalOpen}>
          <PeaksDialogContent snapshot={snapshot} json={json} tab={tab} onTabChange={setTab} onClose={() => setModalOpen(false)} />
        </Dialog>
      )}
    </div>
  );
}
