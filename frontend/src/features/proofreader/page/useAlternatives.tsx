// Re-transcribing a stretch: the new wording is kept as an alternative of the transcript, shown
// in a toast for 8 s, and either used (it replaces the stretch's words) or dismissed.
import { useCallback, useEffect, useState } from "react";
import { useDesktopApi } from "@/api/NativeContext";
import { retranscribeRange } from "@/services/imports/retranscribe";
import { alternativeSource, alternativeToastText, applyAlternative, buildAlternative, normalizeAltRange } from "../state/alternatives";
import { readChannelFiles } from "../state/reviewData";
import type { TimeRange } from "../state/wordListOps";
import type { ProofreaderStore } from "../store/proofreaderStore";

const TOAST_MS = 8000;

interface Toast {
  id: string;
  text: string;
  range: TimeRange;
}

export function useAlternatives(store: ProofreaderStore) {
  const api = useDesktopApi();
  const { review, words } = store;
  const [toast, setToast] = useState<Toast | null>(null);

  const retranscribe = useCallback(
    async (range: TimeRange, channel: number | null) => {
      const t = store.record.get().transcript;
      const r = normalizeAltRange(range);
      const source = t ? alternativeSource(readChannelFiles(t), t.fileUrl, channel) : null;
      if (!source) return;
      try {
        const fresh = await retranscribeRange(api, source.path, r.start, r.end, source.channelIndex);
        if (fresh.length === 0) return;
        const alt = buildAlternative(r, fresh, channel, store.channels.current());
        review.setAlternatives([...review.alternatives(), alt]);
        setToast({ id: alt.id, text: alternativeToastText(alt), range: alt.range });
      } catch (error) {
        console.error(channel === null ? "Re-transcribe selection failed" : "Re-transcribe selection for channel failed", error);
      }
    },
    [api, store, review],
  );

  useEffect(() => {
    if (!toast) return;
    const timer = setTimeout(() => setToast(null), TOAST_MS);
    return () => clearTimeout(timer);
  }, [toast]);

  const dismiss = useCallback(
    (altId: string) => {
      review.setAlternatives(review.alternatives().filter((a) => a.id !== altId));
      setToast((cur) => (cur?.id === altId ? null : cur));
    },
    [review],
  );

  const use = useCallback(
    async (altId: string) => {
      const alt = review.alternatives().find((a) => a.id === altId);
      if (!alt) return;
      await words.saveWords(applyAlternative(words.current(), alt));
      dismiss(altId);
    },
    [review, words, dismiss],
  );

  return { retranscribe, toast, use, dismiss, hideToast: () => setToast(null) };
}

export type Alternatives = ReturnType<typeof useAlternatives>;

export function AlternativeToast({ alternatives }: { alternatives: Alternatives }) {
  const { toast } = alternatives;
  if (!toast) return null;
  return (
    <div role="status" className="fixed right-4 bottom-4 z-50 w-80 rounded-lg border border-border bg-card p-3 shadow-xl">
      <div className="flex items-center">
        <p className="font-medium">New transcription ready</p>
        <button type="button" className="ml-auto text-xs" title="Dismiss" onClick={() => alternatives.dismiss(toast.id)}>
          ✕
        </button>
      </div>
      <p className="mt-1 line-clamp-3 text-sm">{toast.text || "(no words recognised)"}</p>
      <p className="text-xs text-muted-foreground">
        {toast.range.start.toFixed(1)}s – {toast.range.end.toFixed(1)}s
      </p>
      <div className="mt-2 flex gap-2 text-sm">
        <button type="button" className="rounded border border-border px-2 py-1" onClick={() => void alternatives.use(toast.id)}>
          Use this wording
        </button>
        <button
          type="button"
          className="rounded border border-border px-2 py-1"
          onClick={() => {
            const el = document.querySelector(`[data-proofreader-alt-id="${CSS.escape(toast.id)}"]`);
            el?.scrollIntoView({ behavior: "smooth", block: "center" });
            alternatives.hideToast();
          }}
        >
          View below
        </button>
      </div>
    </div>
  );
}
