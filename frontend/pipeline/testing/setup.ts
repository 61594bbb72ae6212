// Loaded before every test file.
import { afterAll, beforeEach, expect } from "vitest";
import { allConsoleCalls, consoleText, installConsoleCapture, markConsole } from "./console.ts";
import { FAKE_TOKENS } from "./secrets.ts";

installConsoleCapture();

beforeEach(() => {
  markConsole();
});

// Nothing the pipeline prints or traces may carry a credential. Trace lines
// reach the console too, so one scan of the console covers both.
afterAll(() => {
  const text = consoleText(allConsoleCalls());
  FAKE_TOKENS.forEach((token, i) => {
    // The message names the token by position so the report does not print it either.
    expect(text.includes(token), `fake token #${i} was printed`).toBe(false);
  });
});
