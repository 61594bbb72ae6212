import { describe, expect, it } from "vitest";
import { plainError } from "./storedError";

const UNREADABLE = "The file could not be read as audio. It may be empty, damaged or not an audio file.";
const REFUSED = "The AI service refused the token. Check the token in Settings.";

describe("plainError", () => {
  it.each([
    ["a zero-byte MP3", "[mp3 @ 0x55a5c0e1b840] Failed to read frame size: Could not seek to 1026.\n/x/zero.mp3: Invalid argument", UNREADABLE, null, "audio"],
    ["a text file named .mp3", "ffmpeg audio-to-mp3 failed: /x/notes.mp3: Invalid data found when processing input", UNREADABLE, null, "audio"],
    ["a refused token", 'Replicate API error: 401 Unauthorized - {"detail":"Invalid token."}', REFUSED, "settings", "service"],
    ["a refused token on upload", "File upload failed: 401 Unauthorized - ", REFUSED, "settings", "service"],
    ["no token set", "Replicate token not configured", "No AI service token is set. Add one in Settings.", "settings", "service"],
    ["no credit", "Replicate API error: 402 Payment Required - {}", "The AI service refused the request: the account has no credit left.", null, "service"],
    ["a rate limit", "Replicate API error: 429 Too Many Requests - slow down", "The AI service is busy or the account's request limit was reached. Try again later.", null, "service"],
    ["a server fault", "Replicate API error: 502 Bad Gateway - <html>", "The AI service had an internal problem. Try again later.", null, "service"],
    ["no connection", "HTTP error: Couldn't connect to server", "The AI service could not be reached. Check the network connection and try again.", null, "service"],
    ["a missing file", "Audio file not found", "The audio file could not be found. It may have been moved or deleted.", null, "audio"],
    ["a full disk", "Failed to write chunk: No space left on device", "The disk is full: free some space and try again.", null, "other"],
    ["an interrupted run", "Processing was interrupted: the window was closed or reloaded while the recipe ran",
      "Processing was interrupted: the window was closed or reloaded while it ran.", null, "other"],
    // A number in tool output is not an HTTP status.
    ["a seek offset of 500", "[mp3 @ 0x1] Failed to read frame size: Could not seek to 500.", UNREADABLE, null, "audio"],
    ["an unknown failure", "[qeb:runner] [step] Speaker summary returned nothing\nstack: at x()", "Processing failed: Speaker summary returned nothing", null, "other"],
    ["an empty text", "  ", "Processing failed without a stated reason.", null, "other"],
    ["no text at all", null, "Processing failed without a stated reason.", null, "other"],
  ])("%s", (_label, stored, sentence, remedy, cause) => {
    const plain = plainError(stored);
    expect(plain.sentence).toBe(sentence);
    expect(plain.remedy).toBe(remedy);
    expect(plain.cause).toBe(cause);
    expect(plain.raw).toBe(typeof stored === "string" ? stored.trim() : "");
  });

  it("cuts a long unknown first line", () => {
    const sentence = plainError(`Unexpected ${"x".repeat(400)}`).sentence;
    expect(sentence.length).toBeLessThanOrEqual(180);
    expect(sentence.endsWith("…")).toBe(true);
  });
});
