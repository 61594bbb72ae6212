// Test-only page (/__test/editor?id=<transcript>): the synced transcript editor over a stored
// transcript, saving every change, with a simulated playhead and in-page timing probes that the
// end-to-end tests and the benchmark read from window.__qebEditorProbe.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { WordJson } from "@qeb/pipeline";
import { useDesktopApi } from "@/api/NativeContext";
import { paragraphsFromWords } from "./blocks";
import { useSpeakerParagraphs } from "./useSpeakerParagraphs";
import { AudioSyncProvider, CONTROL_BAR_SCROLL_SOURCE, useAudioSync, useAudioSyncActions } from "@/features/playback";
import { SyncedTranscriptEditor } from "./SyncedTranscriptEditor";

interface Probe {
  openStartedAt: number;
  interactiveMs: number | null;
  /** When the stored transcript had arrived and been read. */
  dataMs: number | null;
  blockCount: number;
  saves: number;
  savedText: string | null;
  keyLatencies: number[];
  frameGaps: number[];
  /** Time inside each playhead update (store listeners and the renders they cause). */
  tickMs: number[];
  saveErrors: string[];
}

declare global {
  interface Window {
    __qebEditorProbe?: Probe;
  }
}

function probe(): Probe {
  window.__qebEditorProbe ??= { openStartedAt: performance.now(), interactiveMs: null, dataMs: null, blockCount: 0, saves: 0, savedText: null, keyLatencies: [], frameGaps: [], tickMs: [], saveErrors: [] };
  return window.__qebEditorProbe;
}

/** Keystroke to the paint after it: the key's time stamp to a task queued after the next frame. */
function useKeyLatencyProbe() {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const t0 = performance.now();
      requestAnimationFrame(() => setTimeout(() => probe().keyLatencies.push(performance.now() - t0), 0));
      void e;
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);
}

function parseWords(raw: string | null | undefined): WordJson[] {
  try {
    const v: unknown = JSON.parse(raw ?? "[]");
    return Array.isArray(v) ? (v.filter((w) => w && typeof w === "object") as WordJson[]) : [];
  } catch {
    return [];
  }
}

/** A playhead that runs on animation frames, as the control bar reports it while playing. */
function SimulatedClock() {
  const sync = useAudioSync();
  const latest = useRef(sync);
  latest.current = sync;
  useEffect(() => {
    if (!sync.isPlaying) return;
    let frame = 0;
    let last = performance.now();
    const tick = (now: number) => {
      const gap = now - last;
      probe().frameGaps.push(gap);
      last = now;
      const t0 = performance.now();
      latest.current.setTimeExternal(latest.current.currentTime + gap / 1000, "controlbar-rAF");
      probe().tickMs.push(performance.now() - t0);
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [sync.isPlaying]);
  return (
    <div className="sticky top-0 z-20 flex items-center gap-3 border-b border-gray-800 bg-gray-950/95 px-3 py-2 text-xs text-gray-300">
      <button type="button" data-testid="editor-test-play" className="rounded border border-gray-700 px-2 py-1" onClick={() => (sync.isPlaying ? sync.pause("controlbar") : sync.play("controlbar"))}>
        {sync.isPlaying ? "Pause" : "Play"}
      </button>
      {/* A jump as the control bar makes one: to 70 % of the hearing, the transcript scrolled there. */}
      <button
        type="button"
        data-testid="editor-test-jump"
        className="rounded border border-gray-700 px-2 py-1"
        onClick={() => {
          const t = sync.duration * 0.7;
          sync.seek(t, "controlbar");
          sync.requestTranscriptScrollToTime(t, CONTROL_BAR_SCROLL_SOURCE);
        }}
      >
        Jump
      </button>
      <span data-testid="editor-test-time" className="font-mono tabular-nums">{sync.currentTime.toFixed(2)} s</span>
    </div>
  );
}

function EditorHarness({ id, initial }: { id: string; initial: WordJson[] }) {
  const api = useDesktopApi();
  const [words, setWords] = useState(initial);
  const sync = useAudioSyncActions();
  const paragraphs = useSpeakerParagraphs(words, paragraphsFromWords);
  useEffect(() => {
    const last = words[words.length - 1];
    sync.registerDuration(last && Number.isFinite(last.end) ? last.end : 0);
  }, []);

  // One write at a time; the newest list waiting is written next.
  const queue = useRef<{ busy: boolean; next: WordJson[] | null }>({ busy: false, next: null });
  const save = useCallback(
    (list: WordJson[]) => {
      const q = queue.current;
      q.next = list;
      if (q.busy) return;
      const run = async () => {
        q.busy = true;
        while (q.next) {
          const w = q.next;
          q.next = null;
          const text = w.map((x) => x.word).join(" ");
          try {
            await api.updateTranscriptData(id, text, JSON.stringify(w), text);
            probe().saves += 1;
            probe().savedText = text;
          } catch (e) {
            probe().saveErrors.push(String(e));
          }
        }
        q.busy = false;
      };
      void run();
    },
    [api, id],
  );

  return (
    <SyncedTranscriptEditor
      words={words}
      setLocalWords={setWords}
      onWordsChange={(list) => {
        setWords(list);
        save(list);
      }}
      speakerParagraphs={paragraphs}
      onSpeakerRenameFromTranscript={() => {}}
    />
  );
}

export function EditorTestPage() {
  const api = useDesktopApi();
  const id = new URLSearchParams(window.location.search).get("id") ?? "";
  const [state, setState] = useState<{ words: WordJson[] } | { error: string } | null>(null);
  useKeyLatencyProbe();
  useEffect(() => {
    probe().openStartedAt = performance.now();
    api.getTranscript(id).then(
      (t) => {
        const words = t ? parseWords(t.rawJson) : null;
        probe().dataMs = performance.now() - probe().openStartedAt;
        setState(words ? { words } : { error: `No transcript ${id}` });
      },
      (e) => setState({ error: String(e) }),
    );
  }, [id]);
  useEffect(() => {
    if (!state || !("words" in state)) return;
    // Interactive: the first block's editor is mounted and a frame has been painted after it.
    let frame = 0;
    const wait = () => {
      if (!document.querySelector('[data-proofreader-plain-transcript] [contenteditable="true"]')) {
        frame = requestAnimationFrame(wait);
        return;
      }
      frame = requestAnimationFrame(() =>
        setTimeout(() => {
          const p = probe();
          p.blockCount = document.querySelectorAll(".proofreader-unified-transcript-body > [data-proofreader-block-index]").length;
          p.interactiveMs = performance.now() - p.openStartedAt;
        }, 0),
      );
    };
    frame = requestAnimationFrame(wait);
    return () => cancelAnimationFrame(frame);
  }, [state]);
  if (!state) return <p className="p-4 text-sm text-gray-400">Loading…</p>;
  if ("error" in state) return <p role="alert" className="p-4 text-sm text-red-400">{state.error}</p>;
  return (
    <AudioSyncProvider>
      <SimulatedClock />
      <div className="mx-auto max-w-4xl p-3">
        <EditorHarness id={id} initial={state.words} />
      </div>
    </AudioSyncProvider>
  );
}
