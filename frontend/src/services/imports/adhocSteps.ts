// Requested extra steps of a transcript (the proofreader's "Mini Transcribe" of a selection),
// kept in the web view's local storage. The native side keeps no copy, so nothing asks it.

export interface AdhocStepEntry {
  id: string;
  transcriptId: string;
  title: string;
  description: string;
  status: "PENDING";
  createdAt: string;
  input: unknown;
  output: unknown;
  metadata: unknown;
}

export interface AdhocStepFields {
  title: string;
  description: string;
  input: unknown;
  output: unknown;
  metadata: unknown;
}

export const adhocStepsStorageKey = (transcriptId: string) => `qeb-ii.transcript_steps.${transcriptId}`;

const defaultStorage = (): Storage => window.localStorage;

const randomPart = () => {
  let s = "";
  while (s.length < 5) s += Math.random().toString(36).slice(2);
  return s.slice(0, 5);
};

/** The stored list; anything unreadable counts as an empty list. Never rejects. */
export async function loadAdhocSteps(transcriptId: string, storage: Storage = defaultStorage()): Promise<AdhocStepEntry[]> {
  try {
    const text = storage.getItem(adhocStepsStorageKey(transcriptId));
    if (text === null) return [];
    const parsed: unknown = JSON.parse(text);
    return Array.isArray(parsed) ? (parsed as AdhocStepEntry[]) : [];
  } catch {
    return [];
  }
}

/** Adds an entry to the list; rejects only when the storage refuses the write. */
export async function appendAdhocStep(
  transcriptId: string,
  fields: AdhocStepFields,
  storage: Storage = defaultStorage(),
): Promise<AdhocStepEntry> {
  const list = await loadAdhocSteps(transcriptId, storage);
  const entry: AdhocStepEntry = {
    id: `adhoc_${Date.now()}_${randomPart()}`,
    transcriptId,
    title: fields.title,
    description: fields.description,
    status: "PENDING",
    createdAt: new Date().toISOString(),
    input: fields.input,
    output: fields.output,
    metadata: fields.metadata,
  };
  storage.setItem(adhocStepsStorageKey(transcriptId), JSON.stringify([...list, entry]));
  return entry;
}
