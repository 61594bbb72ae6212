import { X } from "lucide-react";
import { Logo } from "@/features/startup";
import { APP_VERSION } from "@/shared/lib/version";
import { Dialog, DialogContent, DialogTitle } from "@/shared/ui";

export function AboutDialog({ isOpen, onClose }: { isOpen: boolean; onClose: () => void }) {
  if (!isOpen) return null;
  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent aria-describedby={undefined} overlayProps={{ onClick: onClose }} className="max-w-md border-white/10 bg-slate-950 text-white">
        <header className="flex items-center justify-between border-b border-white/10 px-5 py-3">
          <DialogTitle>About</DialogTitle>
          <button type="button" aria-label="Close" onClick={onClose} className="rounded p-1 text-white/60 hover:bg-white/10 hover:text-white">
            <X className="h-4 w-4" />
          </button>
        </header>
        <div className="flex flex-col items-center gap-4 px-6 py-6 text-center">
          <Logo size="large" />
          <p className="text-sm text-white/75">
            Qeb-II is a cross-platform desktop application that transforms courtroom audio into high-quality, multi-version
            transcripts.
          </p>
          <p className="font-mono text-xs text-white/45">{`Version ${APP_VERSION}`}</p>
        </div>
        <footer className="flex justify-end border-t border-white/10 px-5 py-3">
          <button type="button" onClick={onClose} className="rounded-md bg-white/10 px-3 py-1.5 text-sm hover:bg-white/15">
            Close
          </button>
        </footer>
      </DialogContent>
    </Dialog>
  );
}
