// The reviewer's own fields of a transcript: checkpoints, the recording's start time, the
// re-transcribed alternatives and the session notes. Each change writes only its own key; the
// notes are written once typing pauses, and at once when the page closes.
import type { DesktopApi } from "@/api/desktopApi";
import type { Transcript } from "@/api/records";
import {
  type Checkpoint,
  newCheckpointId,
  readAlternatives,
  readCheckpoints,
  readReviewerNotes,
  type SelectionAlternative,
  writeAlternatives,
  writeCheckpoints,
  writeReviewerNotes,
} from "../state/reviewData";
import { createSlice, type Slice } from "./slice";

export const NOTES_DELAY_MS = 800;

export interface ReviewState {
  checkpoints: Checkpoint[];
  scheduledStartAt: string | null;
  alternatives: SelectionAlternative[];
  reviewerNotes: string;
}

type ReviewFields = Parameters<DesktopApi["updateTranscriptReviewMetadata"]>[1];

export function createReviewStore(id: string, api: DesktopApi) {
  const slice: Slice<ReviewState> = createSlice<ReviewState>({ checkpoints: [], scheduledStartAt: null, alternatives: [], reviewerNotes: "" });
  let notesTimer: ReturnType<typeof setTimeout> | null = null;

  const write = (fields: ReviewFields, failureLog: string | null) => {
    api.updateTranscriptReviewMetadata(id, fields).catch((error) => {
      if (failureLog) console.error(failureLog, error);
    });
  };
  const writeNotes = () => {
    notesTimer = null;
    write({ notesJson: writeReviewerNotes(slice.get().reviewerNotes) }, null);
  };
  const setCheckpoints = (next: Checkpoint[] | ((prev: Checkpoint[]) => Checkpoint[])) => {
    const list = typeof next === "function" ? next(slice.get().checkpoints) : next;
    slice.set({ checkpoints: list });
    write({ checkpointsJson: writeCheckpoints(list) }, "Failed to persist checkpoints");
  };

  return {
    slice,
    /** The fields of the record as first loaded. */
    apply(record: Transcript) {
      slice.set({
        reviewerNotes: readReviewerNotes(record),
        checkpoints: readCheckpoints(record.checkpointsJson),
        alternatives: readAlternatives(record.selectionHistoryJson),
        scheduledStartAt: record.scheduledStartAt ?? null,
      });
    },
    setCheckpoints,
    addCheckpoint(time: number, note?: string) {
      const cp: Checkpoint = note === undefined ? { id: newCheckpointId(), time } : { id: newCheckpointId(), time, note };
      setCheckpoints((prev) => [...prev, cp].sort((a, b) => a.time - b.time));
    },
    setScheduledStartAt(value: string | null) {
      slice.set({ scheduledStartAt: value });
      write({ scheduledStartAt: value }, "Failed to persist scheduledStartAt");
    },
    alternatives: () => slice.get().alternatives,
    setAlternatives(next: SelectionAlternative[]) {
      slice.set({ alternatives: next });
      write({ selectionHistoryJson: writeAlternatives(next) }, null);
    },
    /** One write 800 ms after the last keystroke. */
    setReviewerNotes(text: string) {
      slice.set({ reviewerNotes: text });
      if (notesTimer !== null) clearTimeout(notesTimer);
      notesTimer = setTimeout(writeNotes, NOTES_DELAY_MS);
    },
    /** The page closes: notes still waiting for their pause are written now. */
    flush() {
      if (notesTimer === null) return;
      clearTimeout(notesTimer);
      writeNotes();
    },
  };
}

export type ReviewStore = ReturnType<typeof createReviewStore>;
