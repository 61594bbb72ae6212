// A test-only page (linked from nowhere) that mounts the language-model drawer and panels over a
// real stored transcript, so that end-to-end runs can use them before the proofreader hosts them.
import { useCallback, useEffect, useState } from "react";
import { useParams } from "react-router";
import { errorText } from "@qeb/pipeline/errors";
import { useDesktopApi } from "@/api/NativeContext";
import type { Transcript } from "@/api/records";
import type { TimedWord } from "@/domain/textCleanup";
import { TextCleanupPanel } from "@/features/cleanup";
import { MatterIntelDrawer, MatterIntelProvider } from "@/features/matter";
import { convertWordsToQa } from "@/services/llm";

function wordsOf(t: Transcript | null): TimedWord[] {
  if (!t?.rawJson) return [];
  try {
    const parsed: unknown = JSON.parse(t.rawJson);
    return Array.isArray(parsed) ? (parsed as TimedWord[]) : [];
  } catch {
    return [];
  }
}

export function LlmTestPage() {
  const { id = "" } = useParams();
  const api = useDesktopApi();
  const [transcript, setTranscript] = useState<Transcript | null>(null);
  const [range, setRange] = useState<{ startIndex: number; endIndex: number } | null>(null);
  const [anchor, setAnchor] = useState<number | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const reload = useCallback(async () => setTranscript(await api.getTranscript(id)), [api, id]);
  useEffect(() => {
    void reload();
  }, [reload]);

  const words = wordsOf(transcript);
  const selection =
    range && words[range.startIndex] && words[range.endIndex]
      ? { start: words[range.startIndex]!.start ?? 0, end: words[range.endIndex]!.end ?? 0 }
      : null;

  const saveWords = async (next: TimedWord[]) => {
    const text = next.map((w) => w.word).join(" ");
    await api.updateTranscriptData(id, text, JSON.stringify(next), text);
    setRange(null);
    setAnchor(null);
    await reload();
  };

  const convert = async () => {
    if (!range) return;
    setBusy(true);
    setMessage(null);
    try {
      await saveWords(await convertWordsToQa(api, words, range, id));
    } catch (err) {
      setMessage(errorText(err));
    } finally {
      setBusy(false);
    }
  };

  const pick = (i: number, extend: boolean) => {
    if (extend && anchor !== null) setRange({ startIndex: Math.min(anchor, i), endIndex: Math.max(anchor, i) });
    else {
      setAnchor(i);
      setRange({ startIndex: i, endIndex: i });
    }
  };

  return (
    <MatterIntelProvider transcript={transcript}>
      <MatterIntelDrawer />
      <div className="grid gap-6 pl-24 md:grid-cols-[1fr_380px]" data-page="llm-test">
        <section className="space-y-3">
          <h1 className="text-lg font-semibold">{transcript?.filename ?? "Loading…"}</h1>
          <p className="leading-7 select-none" data-testid="llm-words">
            {words.map((w, i) => (
              <span
                key={i}
                data-index={i}
                onClick={(e) => pick(i, e.shiftKey)}
                className={range && i >= range.startIndex && i <= range.endIndex ? "rounded bg-sky-800/70" : "cursor-pointer"}
              >
                {w.word}{" "}
              </span>
            ))}
          </p>
          <button
            type="button"
            disabled={!range || busy}
            onClick={() => void convert()}
            className="rounded-md bg-sky-700 px-3 py-1 text-sm text-white disabled:opacity-50"
          >
            {busy ? "Converting…" : "Convert to Q&A"}
          </button>
          {message && (
            <p role="alert" className="text-sm text-amber-300" data-testid="qa-message">
              {message}
            </p>
          )}
        </section>
        <aside className="rounded-lg border border-border bg-card p-3">
          <h2 className="mb-2 text-sm font-semibold">Text cleanup</h2>
          <TextCleanupPanel words={words} selection={selection} onApplyWords={(next) => void saveWords(next)} />
        </aside>
      </div>
    </MatterIntelProvider>
  );
}
