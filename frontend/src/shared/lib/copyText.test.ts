// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { copyText } from "./copyText";

afterEach(() => {
  vi.restoreAllMocks();
  Reflect.deleteProperty(navigator, "clipboard");
  Reflect.deleteProperty(document, "execCommand");
});

function setClipboard(writeText?: (t: string) => Promise<void>) {
  Object.defineProperty(navigator, "clipboard", { value: writeText ? { writeText } : undefined, configurable: true });
}

describe("copyText", () => {
  it.each([
    ["the async clipboard works", true, undefined, "async"],
    ["the async clipboard refuses and the copy command works", false, true, "command"],
    ["there is no async clipboard and the copy command works", undefined, true, "command"],
    ["both refuse", false, false, "rejects"],
  ])("when %s", async (_label, asyncOk, commandOk, outcome) => {
    const writeText = vi.fn(async () => {
      if (!asyncOk) throw new Error("denied");
    });
    setClipboard(asyncOk === undefined ? undefined : writeText);
    let copiedFromField: string | null = null;
    Object.defineProperty(document, "execCommand", {
      configurable: true,
      value: vi.fn(() => {
        copiedFromField = (document.activeElement as HTMLTextAreaElement | null)?.value ?? null;
        return commandOk === true;
      }),
    });
    const result = await copyText("500 lines").then(() => "copied", () => "rejects");
    expect(result).toBe(outcome === "rejects" ? "rejects" : "copied");
    if (outcome === "command") expect(copiedFromField).toBe("500 lines");
    expect(document.querySelector("textarea")).toBeNull();
  });
});
