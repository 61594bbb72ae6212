import type { PlainError } from "@/domain/storedError/storedError";

/** What failed, in words, with the stored text one click away (selectable, for a bug report). */
export function StoredError({ error, onOpenSettings, className }: { error: PlainError; onOpenSettings?: () => void; className?: string }) {
  return (
    <div className={className} data-testid="stored-error">
      <p className="text-red-400">
        {error.sentence}
        {error.remedy === "settings" && onOpenSettings && (
          <>
            {" "}
            <button type="button" className="text-blue-300 underline hover:text-blue-200" onClick={onOpenSettings}>
              Open Settings
            </button>
          </>
        )}
      </p>
      {error.raw !== "" && (
        <details className="mt-0.5 text-muted-foreground">
          <summary className="cursor-pointer select-none hover:text-foreground">Details</summary>
          <pre className="mt-1 max-h-40 max-w-full overflow-auto rounded bg-black/40 p-2 font-mono text-[11px] break-all whitespace-pre-wrap select-text">
            {error.raw}
          </pre>
        </details>
      )}
    </div>
  );
}
