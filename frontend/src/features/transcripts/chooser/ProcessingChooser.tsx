import { ChevronDown, ChevronRight, Captions, FileJson, FileText, Headphones, X } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useDesktopApi } from "@/api/NativeContext";
import { describeFileSelection, filterAudioPaths, findSubtitlePair, isTrmPath } from "@/domain/audioFiles/fileInfo";
import { Dialog, DialogContent, DialogTitle } from "@/shared/ui";
import { cn } from "@/shared/lib/cn";
import type { ChoiceId, ProcessingChoiceOptions } from "./processingChoice";

export interface ProcessingChooserProps {
  isOpen: boolean;
  onClose: () => void;
  onSelect: (choiceId: ChoiceId, options: ProcessingChoiceOptions) => void;
  filePaths?: readonly string[];
  /** A line about dropped items that were left out. */
  notice?: string | null;
}

const DEFAULT_BOOSTS = [100, 100, 100, 100];

/** Two animation frames: the dialog is drawn before the probe's native call. */
const afterTwoFrames = () =>
  new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));

function ChoiceCard({
  icon,
  title,
  text,
  className,
  onClick,
}: {
  icon: ReactNode;
  title: string;
  text: string;
  className: string;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      onClick={onClick}
      className={cn(
        "flex w-full items-start gap-3 rounded-lg border p-3 text-left transition-transform hover:scale-[1.02]",
        className,
      )}
    >
      <span className="mt-0.5 shrink-0">{icon}</span>
      <span>
        <span className="block text-sm font-semibold">{title}</span>
        <span className="block text-xs opacity-80">{text}</span>
      </span>
    </button>
  );
}

/** "How would you like to process?": transcribe (with optional channel boosts), listen only,
 *  import with a same-named subtitle file, or open with the transcript data found beside the
 *  audio. Controlled: the owner holds `isOpen` and the paths. */
export function ProcessingChooser({ isOpen, onClose, onSelect, filePaths, notice }: ProcessingChooserProps) {
  const api = useDesktopApi();
  const paths = useMemo(() => [...(filePaths ?? [])], [filePaths]);
  const pathsKey = paths.join("|");
  const [adjacentDataAudioPath, setAdjacentDataAudioPath] = useState<string | null>(null);
  const [boostPanelOpen, setBoostPanelOpen] = useState(false);
  const [boosts, setBoosts] = useState<number[]>(DEFAULT_BOOSTS);
  const [copyToLibrary, setCopyToLibrary] = useState(false);
  const probeKey = useRef("");

  const resetDialog = () => {
    setBoostPanelOpen(false);
    setBoosts(DEFAULT_BOOSTS);
    setCopyToLibrary(false);
  };

  useEffect(() => {
    if (isOpen) resetDialog();
  }, [isOpen]);

  // A probe answered after the paths changed (or the dialog went) is dropped.
  useEffect(() => {
    probeKey.current = pathsKey;
    if (paths.length === 0) {
      setAdjacentDataAudioPath(null);
      return;
    }
    let live = true;
    void afterTwoFrames()
      .then(() => (live ? api.probeAdjacentQebData(filterAudioPaths(paths)) : null))
      .then(
        (found) => {
          if (live && probeKey.current === pathsKey) setAdjacentDataAudioPath(typeof found === "string" && found ? found : null);
        },
        () => {
          if (live && probeKey.current === pathsKey) setAdjacentDataAudioPath(null);
        },
      );
    return () => {
      live = false;
    };
    // pathsKey stands for the paths
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pathsKey, api]);

  const selection = useMemo(() => describeFileSelection(paths), [paths]);
  const pair = useMemo(() => findSubtitlePair(paths), [paths]);
  const hasTrm = selection.hasTrm;
  const singleTrm = paths.length === 1 && isTrmPath(paths[0]);
  const boosted = boosts.some((b) => b !== 100);

  if (!isOpen) return null;

  const choose = (choiceId: ChoiceId, options: ProcessingChoiceOptions) => {
    onSelect(choiceId, options);
    resetDialog();
    onClose();
  };
  const close = () => {
    resetDialog();
    onClose();
  };
  const library = copyToLibrary ? { copySourceAudioToLibrary: true } : {};

  return (
    <Dialog open onOpenChange={(open) => !open && close()}>
      <DialogContent
        className="w-[480px] max-w-[calc(100vw-2rem)] border-gray-700 bg-gray-900 p-5 text-gray-100"
        overlayProps={{ className: "bg-black/60" }}
        onPointerDownOutside={(e) => e.preventDefault()}
        onInteractOutside={(e) => e.preventDefault()}
        aria-describedby={undefined}
      >
        <div className="flex items-center justify-between">
          <DialogTitle className="text-base">How would you like to process?</DialogTitle>
          <button type="button" aria-label="Close" className="rounded p-1 hover:bg-gray-800" onClick={close}>
            <X className="h-4 w-4" />
          </button>
        </div>

        <div className="mt-3 space-y-2 text-xs">
          {notice && <p className="text-amber-300">{notice}</p>}
          {paths.length > 1 && <p className="text-amber-400">Joining {paths.length} files into one transcript.</p>}
          {singleTrm && (
            <p className="text-indigo-300">
              TRM 4-channel file detected. Will split channels, transcribe combined mix, then enable per-channel control and
              recheck.
            </p>
          )}
          {hasTrm && paths.length > 1 && selection.tip && (
            <p className="rounded border border-indigo-500/40 bg-indigo-500/10 p-2 text-indigo-300">{selection.tip}</p>
          )}
          {!hasTrm && (
            <p className="text-gray-400">
              Transcription uses the standard pipeline (activity scan, WhisperX, word-level timings). Optional channel boosts
              apply before processing when you expand the section below.
            </p>
          )}
        </div>

        <label className="mt-3 flex items-start gap-2 text-sm" htmlFor="qeb-copy-source-library">
          <input
            id="qeb-copy-source-library"
            type="checkbox"
            className="mt-1 h-4 w-4 accent-blue-500"
            checked={copyToLibrary}
            onChange={(e) => setCopyToLibrary(e.target.checked)}
          />
          <span>
            Keep a copy in the Qeb library folder
            <span className="block text-xs text-gray-400">
              Copies the primary file into Application Support so playback survives if the original moves or is deleted (uses
              more disk space).
            </span>
          </span>
        </label>

        <div className="mt-4 space-y-2">
          {adjacentDataAudioPath && (
            <ChoiceCard
              icon={<FileJson className="h-5 w-5" />}
              title="Open with existing transcript"
              text="A .qeb file was found next to this audio (legacy .qeb.json also works) - open it and continue editing"
              className="border-amber-500/40 bg-amber-500/10 text-amber-200"
              onClick={() => choose("open-with-qeb-data", { audioPath: adjacentDataAudioPath })}
            />
          )}
          {pair && (
            <ChoiceCard
              icon={<Captions className="h-5 w-5" />}
              title="Import with subtitles"
              text="Use the SRT/VTT file with the same name – no transcription needed"
              className="border-emerald-500/40 bg-emerald-500/10 text-emerald-200"
              onClick={() => choose("import-with-subtitles", { audioPath: pair.audioPath, subtitlePath: pair.subtitlePath })}
            />
          )}
          <ChoiceCard
            icon={<FileText className="h-5 w-5" />}
            title="Transcribe"
            text={
              hasTrm && paths.length > 1
                ? "Standard pipeline: 4ch split per TRM, join, transcribe combined mix, per-channel controls and recheck."
                : hasTrm
                  ? "TRM 4-channel: split → transcribe combined mix → per-channel waveform, volume analysis, and recheck."
                  : "Standard pipeline: normalize channels when needed → WhisperX → word-level timings. Fine-tune in the proofreader after import."
            }
            className={hasTrm ? "border-indigo-500/40 bg-indigo-600/20 text-indigo-100" : "border-blue-500/40 bg-blue-600/20 text-blue-100"}
            onClick={() =>
              choose("default-transcription", {
                ...(boosted ? { channelBoosts: boosts.map((b) => b / 100) } : {}),
                ...library,
              })
            }
          />
        </div>

        <div className="mt-4 border-t border-gray-700 pt-3">
          <button
            type="button"
            className="flex items-center gap-1 text-xs text-gray-300"
            aria-expanded={boostPanelOpen}
            onClick={() => setBoostPanelOpen((v) => !v)}
          >
            {boostPanelOpen ? <ChevronDown className="h-3.5 w-3.5" /> : <ChevronRight className="h-3.5 w-3.5" />}
            Optional: channel volume boost (pre-mix before transcription)
          </button>
          {boostPanelOpen && (
            <div className="mt-2 space-y-1.5">
              <p className="text-xs text-gray-400">Boost quiet channels before transcription. Values apply when you click Transcribe above.</p>
              {boosts.map((value, i) => (
                <label key={i} className="flex items-center gap-2 text-xs">
                  <span className="w-10">Ch {i + 1}</span>
                  <input
                    type="range"
                    min={0}
                    max={400}
                    step={10}
                    value={value}
                    aria-label={`Ch ${i + 1}`}
                    className="flex-1"
                    onChange={(e) => {
                      const next = [...boosts];
                      next[i] = Number(e.target.value);
                      setBoosts(next);
                    }}
                  />
                  <span className={cn("w-12 text-right", value !== 100 ? "text-purple-400" : "text-gray-500")}>{value}%</span>
                </label>
              ))}
              {boosted && (
                <button type="button" className="text-xs text-purple-300 underline" onClick={() => setBoosts(DEFAULT_BOOSTS)}>
                  Reset all to 100%
                </button>
              )}
            </div>
          )}
        </div>

        <div className="mt-3">
          <ChoiceCard
            icon={<Headphones className="h-5 w-5" />}
            title="Listen only"
            text="Import and play the audio without transcription (audio player mode)"
            className="border-gray-600 bg-gray-800 text-gray-200"
            onClick={() => choose("audio-only", library)}
          />
        </div>
      </DialogContent>
    </Dialog>
  );
}
