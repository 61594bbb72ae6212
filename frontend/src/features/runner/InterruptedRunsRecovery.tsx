import { useEffect } from "react";
import { useDesktopApi } from "@/api/NativeContext";
import { recoverInterruptedRuns } from "@/services/runner/interruptedRuns";

// Once per page load: a reload starts a new page, so a run still marked as running is not ours.
let started = false;

/** Marks the runs an earlier page left unfinished as failed (mounted once, near the root). */
export function InterruptedRunsRecovery() {
  const api = useDesktopApi();
  useEffect(() => {
    if (started) return;
    started = true;
    recoverInterruptedRuns(api)
      .then((ids) => {
        if (ids.length > 0) console.warn("[qeb:recipe] marked interrupted runs as failed:", ids.join(", "));
      })
      .catch((err) => console.warn("[qeb:recipe] could not check for interrupted runs", err));
  }, [api]);
  return null;
}
