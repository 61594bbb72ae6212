import type { Listen } from "@/platform/types";
import type { JobSnapshot } from "./records";

export const JOB_PROGRESS_EVENT = "qeb:job:progress";

/** Native job progress; resolves to the function that ends the subscription. */
export const jobEvents = (listen: Listen) => ({
  listenJobProgress: (callback: (job: JobSnapshot) => void) =>
    listen<JobSnapshot>(JOB_PROGRESS_EVENT, (e) => callback(e.payload)),
});
