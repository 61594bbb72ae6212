// Test helpers for code that runs the pipeline against a fake back end.
export { createFakeInvoke, defaultFakeHandlers, installFakeInvoke } from "./fakeInvoke.ts";
export type { FakeCommandHandler, FakeInvoke, FakeInvokeCall } from "./fakeInvoke.ts";
export { installFakeTranscriptStore } from "./fakeStore.ts";
export type { FakeTranscriptRow, FakeTranscriptStore } from "./fakeStore.ts";
export { deferred, flushMicrotasks } from "./deferred.ts";
export type { Deferred } from "./deferred.ts";
export { failedOutput, fakeStep, runningProbe } from "./steps.ts";
export type { FakeStepOptions, RunningProbe } from "./steps.ts";
export { allConsoleCalls, consoleCalls, consoleLines, consoleText, installConsoleCapture, markConsole } from "./console.ts";
export type { ConsoleCall, ConsoleChannel } from "./console.ts";
export { FAKE_HF_TOKEN, FAKE_REPLICATE_TOKEN, FAKE_TOKENS } from "./secrets.ts";
export { installFakeBackend } from "./fakeBackend.ts";
export type { FakeBackend, FakeFile, InFlight } from "./fakeBackend.ts";
