import { useEffect, useState } from "react";
import { debugPanelStore, proofreaderTitleBarStore } from "@/shared/store/pageStores";

const noop = () => {};

/** Test-only page (linked from nowhere): publishes a proofreader's title, Tools panel and export
 *  actions, so the top bar's proofreader mode can be tried before the proofreader exists. */
export function ProofreaderTopBarTestPage() {
  const [open, setOpen] = useState(false);

  useEffect(() => {
    proofreaderTitleBarStore.set({
      title: "R v Example — bail application",
      duration: "01:02:03",
      uploadedAt: "1 Mar 2026",
      status: "Completed",
      exportMenuLabel: "Export",
      exportActions: [
        { id: "copy-speaker-text", label: "Copy formatted text", onSelect: noop },
        { id: "save-speaker-txt", label: "Export Speakers .txt", onSelect: noop },
        { id: "save-qeb", label: "Export .qeb package…", onSelect: noop },
        {
          id: "subtitles-submenu",
          label: "Subtitles",
          children: [
            { id: "save-srt", label: "Export .srt", onSelect: noop },
            { id: "save-vtt", label: "Export .vtt", onSelect: noop },
          ],
        },
        { id: "export-vlc-word", label: "VLC + Word (.srt + .docx)", onSelect: noop, disabled: true },
      ],
    });
    return () => proofreaderTitleBarStore.reset();
  }, []);

  useEffect(() => {
    debugPanelStore.replace({ ...debugPanelStore.getSnapshot(), available: true, open, setOpen, filename: "hearing.trm" });
  }, [open]);
  useEffect(() => () => debugPanelStore.reset(), []);

  return (
    <section data-page="proofreader-topbar-test" className="space-y-4 p-6 text-sm text-white/60">
      <p>{open ? "Tools panel open" : "Tools panel closed"}</p>
      <div style={{ height: "2400px" }} />
    </section>
  );
}
