import { describe, expect, it } from "vitest";
import { errorText } from "./errors.ts";

describe("errorText", () => {
  it.each([
    ["the bridge's plain string", "Command nope not found", "Command nope not found"],
    ["an Error", new Error("Transcript not found"), "Transcript not found"],
    ["an object with a message", { message: "quota exceeded", code: 429 }, "quota exceeded"],
    ["a number", 42, "42"],
    ["nothing", undefined, "undefined"],
    ["an object without a prototype", Object.create(null), "unknown error"],
    ["an object whose text throws", { toString: () => { throw new Error("no"); } }, "unknown error"],
  ])("reads %s", (_label, err, text) => {
    expect(errorText(err)).toBe(text);
  });
});
