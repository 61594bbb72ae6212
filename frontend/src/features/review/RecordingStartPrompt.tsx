// Offers the date-time found in the file name as the recording's start, so the pages of a
// recording can show wall-clock times.
import { Clock, X } from "lucide-react";
import { motion } from "motion/react";
import { useState } from "react";
import { type DetectedRecordingTime, formatDetectedTime, startAlreadySet } from "./recordingTime";

export interface RecordingStartPromptProps {
  parsedTime: DetectedRecordingTime;
  currentStartTime: string | null | undefined;
  onAccept: (iso: string) => void;
  onDismiss: () => void;
}

export function RecordingStartPrompt({ parsedTime, currentStartTime, onAccept, onDismiss }: RecordingStartPromptProps) {
  const [dismissed, setDismissed] = useState(false);
  if (!parsedTime.detected || dismissed || startAlreadySet(parsedTime.timestamp, currentStartTime)) return null;
  const dismiss = () => {
    setDismissed(true);
    onDismiss();
  };
  return (
    <motion.section
      role="dialog"
      aria-label="Recording Time Detected"
      initial={{ opacity: 0, y: 16 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ duration: 0.5 }}
      className="fixed right-6 bottom-6 z-50 w-96 rounded-lg border border-border bg-card p-4 shadow-xl"
    >
      <header className="flex items-start gap-2">
        <Clock className="mt-0.5 size-5 text-sky-400" />
        <div className="flex-1">
          <h2 className="text-sm font-semibold">Recording Time Detected</h2>
          <p className="text-xs text-muted-foreground">Found timestamp in filename</p>
        </div>
        <button type="button" title="Dismiss" aria-label="Dismiss" className="rounded p-1 hover:bg-secondary" onClick={dismiss}>
          <X className="size-4" />
        </button>
      </header>
      <p className="mt-3 text-xs text-muted-foreground">Detected from filename:</p>
      <p className="font-mono text-lg">{formatDetectedTime(parsedTime.timestamp)}</p>
      <p className="mt-1 text-xs text-muted-foreground">
        Pattern: <span className="font-mono">{parsedTime.rawMatch}</span>
      </p>
      <p className="mt-2 text-xs">
        This will set the recording start time, allowing you to see exact wall-clock times instead of just audio offsets throughout the proofreader.
      </p>
      <div className="mt-3 flex gap-2">
        <button
          type="button"
          className="rounded bg-sky-600 px-3 py-1 text-sm text-white hover:bg-sky-500"
          onClick={() => {
            setDismissed(true);
            onAccept(parsedTime.timestamp.toISOString());
          }}
        >
          Set Start Time
        </button>
        <button type="button" className="rounded border border-border px-3 py-1 text-sm" onClick={dismiss}>
          Not Now
        </button>
      </div>
    </motion.section>
  );
}
