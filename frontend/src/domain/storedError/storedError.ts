// A transcript's stored error is whatever the failing step threw: tool output with its bracketed
// tags, an HTTP status with the service's body. The list and the readiness gate say in words what
// failed and what to do; the raw text stays available beside it.

import { errorText } from "@qeb/pipeline/errors";

/** Where the user can mend the cause, when it is not the file itself. */
export type ErrorRemedy = "settings";

/** What was at fault: the audio file itself (nothing to play), the AI service, or something else. */
export type ErrorCause = "audio" | "service" | "other";

export interface PlainError {
  /** One sentence: what failed, in words. */
  sentence: string;
  remedy: ErrorRemedy | null;
  cause: ErrorCause;
  /** The stored text as it is (trimmed), for the details view. */
  raw: string;
}

type Rule = readonly [pattern: RegExp, sentence: string, remedy: ErrorRemedy | null, cause: ErrorCause];

// The first rule that matches wins: the more particular causes come first.
const RULES: readonly Rule[] = [
  [/token not configured|no (?:api )?token/i, "No AI service token is set. Add one in Settings.", "settings", "service"],
  [
    /\b(?:status|error|HTTP):? ?401\b|unauthori[sz]ed|invalid token|authentication (?:failed|required)|\b403 forbidden/i,
    "The AI service refused the token. Check the token in Settings.",
    "settings", "service",
  ],
  [/\b402 payment|payment required|insufficient (?:credit|funds)/i, "The AI service refused the request: the account has no credit left.", null, "service"],
  [/\b429 too many|too many requests|rate limit/i, "The AI service is busy or the account's request limit was reached. Try again later.", null, "service"],
  [/\b5\d\d (?:internal server error|bad gateway|service unavailable|gateway timeout)/i, "The AI service had an internal problem. Try again later.", null, "service"],
  [
    /HTTP error|timed? ?out|could not resolve|couldn't resolve|connection refused|failed to connect|network is unreachable/i,
    "The AI service could not be reached. Check the network connection and try again.",
    null, "service",
  ],
  [/no space left on device|disk (?:is )?full/i, "The disk is full: free some space and try again.", null, "other"],
  [/permission denied/i, "The audio file could not be opened: permission was denied.", null, "audio"],
  [
    /no such file or directory|audio file not found|file not found|not found on disk|does not exist|no readable audio file/i,
    "The audio file could not be found. It may have been moved or deleted.",
    null, "audio",
  ],
  [
    /failed to read frame size|invalid data found when processing input|could not find codec parameters|moov atom not found|does not contain any stream|no audio stream|header missing|invalid argument|end of file|empty (?:audio )?file|zero[- ]byte|not an audio file/i,
    "The file could not be read as audio. It may be empty, damaged or not an audio file.",
    null, "audio",
  ],
  [/processing was interrupted/i, "Processing was interrupted: the window was closed or reloaded while it ran.", null, "other"],
];

const MAX_SENTENCE = 160;
const UNSTATED = "Processing failed without a stated reason.";

/** The first meaningful line of the text without tool tags ("[mp3 @ 0x…] ", "[qeb:audio] "). */
export function firstLine(raw: string): string {
  for (const line of raw.split(/\r?\n/)) {
    const cleaned = line.replace(/^(?:\s*\[[^\]]*\]\s*)+/, "").trim();
    if (cleaned !== "") return cleaned.length > MAX_SENTENCE ? `${cleaned.slice(0, MAX_SENTENCE - 1)}…` : cleaned;
  }
  return "";
}

/** A failure of an action the user just took: the sentence says what was being done and the
 *  error's first line; the whole text stays as the detail. */
export function actionError(what: string, error: unknown): PlainError {
  const raw = errorText(error).trim();
  const line = firstLine(raw);
  return { sentence: line === "" ? `${what}.` : `${what}: ${line}`, remedy: null, cause: "other", raw };
}

/** The readable form of a stored error; a text no rule knows shows its first line. */
export function plainError(stored: unknown): PlainError {
  const raw = typeof stored === "string" ? stored.trim() : "";
  if (raw === "") return { sentence: UNSTATED, remedy: null, cause: "other", raw };
  for (const [pattern, sentence, remedy, cause] of RULES) if (pattern.test(raw)) return { sentence, remedy, cause, raw };
  const line = firstLine(raw);
  return { sentence: line === "" ? UNSTATED : `Processing failed: ${line}`, remedy: null, cause: "other", raw };
}
