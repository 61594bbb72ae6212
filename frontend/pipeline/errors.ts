// The one reading of a failure as text, for the pipeline and the page alike:
// the shell's bridge rejects with plain strings, code throws Errors, and a
// stray rejection may be anything.

/** The text of a failure, whether it is an Error, a bridge string or anything else. */
export function errorText(err: unknown): string {
  if (typeof err === "string") return err;
  if (err instanceof Error) return err.message;
  if (err && typeof err === "object" && typeof (err as { message?: unknown }).message === "string") {
    return (err as { message: string }).message;
  }
  try {
    return String(err);
  } catch {
    // An object without a prototype (or with a throwing toString) has no text of its own.
    return "unknown error";
  }
}
