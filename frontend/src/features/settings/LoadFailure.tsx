/** The stored settings could not be read: said plainly, and why saving is off. */
export function LoadFailure({ message }: { message: string }) {
  return (
    <p role="alert" className="rounded-md border border-red-500/40 bg-red-500/10 px-4 py-3 text-sm text-red-200">
      {`Could not load the stored settings: ${message}. Saving is disabled so that nothing stored is overwritten; reopen this page to try again.`}
    </p>
  );
}
