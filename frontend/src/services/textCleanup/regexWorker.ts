// Runs cleanup steps off the page's thread: a user's pattern can backtrack for minutes, and the
// page that started it stays responsive and can stop this worker. Reports after every step so
// that the page knows which step was running when it gave up.
import { runRegexStep, type RegexStep } from "@/domain/textCleanup";

interface Job {
  text: string;
  steps: RegexStep[];
}

const scope = self as unknown as {
  onmessage: ((e: MessageEvent<Job>) => void) | null;
  postMessage: (msg: unknown) => void;
};

scope.onmessage = (e) => {
  let text = e.data.text;
  e.data.steps.forEach((step, index) => {
    const r = runRegexStep(text, step);
    text = r.text;
    scope.postMessage({ kind: "step", index, text, summary: r.summary });
  });
  scope.postMessage({ kind: "done" });
};
