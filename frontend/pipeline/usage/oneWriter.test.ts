// The usage ledger has one writer: every write goes through usage/ledger.ts and its queue per
// transcript. A second place that sends the ledger command directly could land a write in the
// middle of another's read-merge-write and drop rows.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const FRONTEND = fileURLToPath(new URL("../..", import.meta.url));

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    if (e.name === "node_modules" || e.name === "dist") return [];
    const path = join(dir, e.name);
    if (e.isDirectory()) return sources(path);
    return /\.tsx?$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) ? [path] : [];
  });
}

describe("usage ledger writes", () => {
  it("only usage/ledger.ts sends the ledger command, in the pipeline and in the page", () => {
    const senders = [join(FRONTEND, "pipeline"), join(FRONTEND, "src")]
      .flatMap(sources)
      // Test support (fakes, call tables) names the command without sending it.
      .filter((file) => !file.includes(join("pipeline", "testing")) && !file.includes(join("src", "test")))
      // The command's name as a whole literal (a log marker that mentions it is no call).
      .filter((file) => /["'`]update_transcript_usage_ledger["'`]/.test(readFileSync(file, "utf8")))
      .map((file) => relative(FRONTEND, file));
    expect(senders).toEqual([join("pipeline", "usage", "ledger.ts")]);
  });
});
