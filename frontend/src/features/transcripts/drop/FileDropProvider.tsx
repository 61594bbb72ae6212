import { FileAudio, Upload } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useNavigate } from "react-router";
import { useDesktopApi, useNative } from "@/api/NativeContext";
import { actionError, type PlainError } from "@/domain/storedError/storedError";
import { StoredError } from "../StoredError";
import { ProcessingChooser } from "../chooser/ProcessingChooser";
import { useImportServices } from "../chooser/importServices";
import { runDropProcessingChoice } from "../chooser/processingChoice";
import { dropAction, ignoredDropNotice } from "./dropPaths";

/** The shell's event carrying the absolute paths of files dropped on the window (the page's own
 *  drop event has no paths in the web view). */
export const FILES_DROPPED_EVENT = "qeb:files-dropped";

/** A drop seen both by the page (files with paths) and by the shell is one drop. */
const SAME_DROP_MS = 1500;

/** Lets the user drop audio, subtitle and ".qeb" package files anywhere on the window: shows the
 *  "Drop Audio Files Here" overlay while files are dragged over it, opens a lone package at once
 *  and hands anything else to the processing chooser. */
export function FileDropProvider({ children }: { children: ReactNode }) {
  const api = useDesktopApi();
  const native = useNative();
  const services = useImportServices();
  const [overlay, setOverlay] = useState(false);
  const [chooserOpen, setChooserOpen] = useState(false);
  const [droppedPaths, setDroppedPaths] = useState<string[]>([]);
  const [notice, setNotice] = useState<string | null>(null);
  const [failure, setFailure] = useState<PlainError | null>(null);
  const navigateNow = useNavigate();
  const navigate = useRef(navigateNow);
  navigate.current = navigateNow;
  const depth = useRef(0);
  const lastDrop = useRef({ key: "", at: 0 });
  const handlePaths = useRef<(paths: readonly unknown[]) => void>(() => {});

  handlePaths.current = (paths) => {
    const key = paths.join("\n");
    const now = Date.now();
    if (key === lastDrop.current.key && now - lastDrop.current.at < SAME_DROP_MS) return;
    lastDrop.current = { key, at: now };
    const action = dropAction(paths);
    setNotice(ignoredDropNotice(action.ignored));
    setFailure(null);
    if (action.kind === "package") {
      const name = action.path.split(/[\\/]/).pop() ?? action.path;
      // The dropped package is what the user wants to read: it opens like one handed to the program.
      api.openTranscriptFromQebPackage(action.path).then(
        (id) => void navigate.current(`/transcripts/${id}`),
        (e) => {
          console.error("Failed to open dropped .qeb package:", e);
          setFailure(actionError(`Could not open “${name}”`, e));
        },
      );
    } else if (action.kind === "chooser") {
      setDroppedPaths(action.paths);
      setChooserOpen(true);
    }
  };

  useEffect(() => {
    const stop = (e: DragEvent) => {
      e.preventDefault();
      e.stopPropagation();
    };
    const carriesFiles = (e: DragEvent) => Array.from(e.dataTransfer?.types ?? []).includes("Files");
    const onEnter = (e: DragEvent) => {
      stop(e);
      depth.current += 1;
      if (carriesFiles(e)) setOverlay(true);
    };
    const onLeave = (e: DragEvent) => {
      stop(e);
      depth.current = Math.max(0, depth.current - 1);
      if (depth.current === 0) setOverlay(false);
    };
    const onDrop = (e: DragEvent) => {
      stop(e);
      setOverlay(false);
      depth.current = 0;
      const files = Array.from(e.dataTransfer?.files ?? []);
      const paths = files.map((f) => (f as File & { path?: unknown }).path).filter((p) => typeof p === "string" && p !== "");
      // Without paths on the page's files the shell's event brings them.
      if (paths.length > 0) handlePaths.current(paths);
    };
    window.addEventListener("dragenter", onEnter);
    window.addEventListener("dragleave", onLeave);
    window.addEventListener("dragover", stop);
    window.addEventListener("drop", onDrop);

    let gone = false;
    let unlisten: (() => void) | null = null;
    native
      .listen<{ paths?: unknown }>(FILES_DROPPED_EVENT, (e) => {
        setOverlay(false);
        depth.current = 0;
        const paths = e.payload?.paths;
        if (Array.isArray(paths)) handlePaths.current(paths);
      })
      .then(
        (off) => {
          if (gone) off();
          else unlisten = off;
        },
        () => {},
      );
    return () => {
      gone = true;
      unlisten?.();
      window.removeEventListener("dragenter", onEnter);
      window.removeEventListener("dragleave", onLeave);
      window.removeEventListener("dragover", stop);
      window.removeEventListener("drop", onDrop);
    };
  }, [native]);

  return (
    <>
      {children}
      {overlay && (
        <div
          className="pointer-events-none fixed inset-0 z-[9999] flex items-center justify-center bg-black/70 backdrop-blur-sm"
          data-testid="drop-overlay"
        >
          <div className="flex flex-col items-center gap-3 rounded-2xl border-4 border-dashed border-blue-500 bg-gray-900 px-12 py-10 text-center">
            <div className="animate-pulse rounded-full bg-blue-500/20 p-4 text-blue-400">
              <Upload size={48} />
            </div>
            <h2 className="text-2xl font-semibold text-white">Drop Audio Files Here</h2>
            <p className="text-gray-300">Release to import TRM, MP3, M4A, or WAV files</p>
            <p className="flex items-center gap-1.5 text-sm text-gray-400">
              <FileAudio size={16} />
              Supported: .trm .mp3 .m4a .wav .srt .vtt
            </p>
          </div>
        </div>
      )}
      {failure && !chooserOpen && (
        <div
          role="alert"
          data-testid="drop-failure"
          className="fixed bottom-4 left-1/2 z-[9998] flex w-[min(36rem,calc(100vw-2rem))] -translate-x-1/2 items-start gap-3 rounded-lg border border-red-500/40 bg-gray-900 px-4 py-3 text-sm shadow-xl"
        >
          <StoredError className="min-w-0 flex-1" error={failure} />
          <button type="button" aria-label="Dismiss" className="text-red-300" onClick={() => setFailure(null)}>
            ×
          </button>
        </div>
      )}
      {notice && !chooserOpen && !failure && (
        <div
          role="alert"
          className="fixed bottom-4 left-1/2 z-[9998] flex max-w-xl -translate-x-1/2 items-start gap-3 rounded-lg border border-amber-500/40 bg-gray-900 px-4 py-3 text-sm text-amber-200 shadow-xl"
        >
          <span>{notice}</span>
          <button type="button" aria-label="Dismiss" className="text-amber-300" onClick={() => setNotice(null)}>
            ×
          </button>
        </div>
      )}
      <ProcessingChooser
        isOpen={chooserOpen}
        filePaths={droppedPaths}
        notice={notice}
        onClose={() => {
          setChooserOpen(false);
          setDroppedPaths([]);
          setNotice(null);
        }}
        onSelect={(choiceId, options) => {
          void runDropProcessingChoice(choiceId, options, droppedPaths, {
            api,
            services,
            onFailure: (e) => setFailure(actionError("Could not import the dropped files", e)),
          });
        }}
      />
    </>
  );
}
