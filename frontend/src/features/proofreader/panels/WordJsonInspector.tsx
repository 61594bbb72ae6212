// A floating, draggable panel showing any value as indented JSON (always as text, never markup),
// with a copy button. It stays open while the user works on the transcript beside it.
import { errorText } from "@qeb/pipeline/errors";
import { X } from "lucide-react";
import { type PointerEvent, useEffect, useRef, useState } from "react";
import { copyText } from "@/shared/lib/copyText";
import { Dialog, DialogContent, DialogTitle } from "@/shared/ui";
import { clampDrag, openingPosition, type PanelPosition, payloadText, storePosition } from "./inspectorPosition";

export interface WordJsonInspectorProps {
  open: boolean;
  onClose: () => void;
  payload: unknown;
  title?: string;
}

const storage = () => (typeof window === "undefined" ? null : window.localStorage);

export function WordJsonInspector({ open, onClose, payload, title = "Selection · word JSON" }: WordJsonInspectorProps) {
  const [pos, setPos] = useState<PanelPosition>(() => openingPosition(storage()));
  const [copyError, setCopyError] = useState<string | null>(null);
  const drag = useRef<{ x: number; y: number; from: PanelPosition } | null>(null);
  const last = useRef(pos);
  last.current = pos;

  useEffect(() => {
    if (!open) return;
    setPos(openingPosition(storage()));
    setCopyError(null);
  }, [open]);

  const text = payloadText(payload);

  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    drag.current = { x: e.clientX, y: e.clientY, from: last.current };
    e.currentTarget.setPointerCapture?.(e.pointerId);
  };
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d) return;
    const rect = e.currentTarget.closest("[data-word-json-inspector]")?.getBoundingClientRect();
    const size = rect && rect.width > 0 ? { width: rect.width, height: rect.height } : { width: 380, height: 240 };
    setPos(clampDrag({ left: d.from.left + e.clientX - d.x, top: d.from.top + e.clientY - d.y }, size));
  };
  const endDrag = (e: PointerEvent<HTMLDivElement>) => {
    if (!drag.current) return;
    drag.current = null;
    storePosition(storage(), last.current);
    if (e.currentTarget.hasPointerCapture?.(e.pointerId)) e.currentTarget.releasePointerCapture(e.pointerId);
  };

  return (
    <Dialog open={open} modal={false} onOpenChange={(next) => (next ? undefined : onClose())}>
      <DialogContent
        aria-describedby={undefined}
        data-word-json-inspector=""
        // Clicks in the transcript must not close it: only its own Close button (or Escape) does.
        onInteractOutside={(e) => e.preventDefault()}
        className="flex flex-col overflow-hidden"
        // Inline, so the dialog's centring classes cannot win.
        style={{ left: pos.left, top: pos.top, translate: "none", zIndex: 10050, width: "min(28rem, calc(100vw - 2rem))", maxWidth: "none", maxHeight: "min(70vh, 32rem)" }}
      >
        <div
          className="flex cursor-grab items-center gap-2 border-b border-border px-3 py-2 select-none active:cursor-grabbing"
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={endDrag}
          onPointerCancel={endDrag}
        >
          <DialogTitle className="flex-1 truncate text-sm">{title}</DialogTitle>
          <button
            type="button"
            className="rounded border border-border px-2 py-0.5 text-xs hover:bg-secondary"
            onPointerDown={(e) => e.stopPropagation()}
            onClick={(e) => {
              e.stopPropagation();
              setCopyError(null);
              copyText(text).catch((error: unknown) => setCopyError(`Copy failed: ${errorText(error)}`));
            }}
          >
            Copy
          </button>
          <button
            type="button"
            aria-label="Close"
            className="rounded p-1 hover:bg-secondary"
            onPointerDown={(e) => e.stopPropagation()}
            onClick={(e) => {
              e.stopPropagation();
              onClose();
            }}
          >
            <X className="size-4" />
          </button>
        </div>
        {copyError && (
          <p role="alert" className="px-3 pt-2 text-xs text-red-400">
            {copyError}
          </p>
        )}
        <pre className="min-h-0 flex-1 overflow-auto p-3 font-mono text-xs whitespace-pre-wrap break-all">{text}</pre>
      </DialogContent>
    </Dialog>
  );
}
