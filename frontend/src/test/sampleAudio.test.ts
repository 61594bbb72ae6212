// @vitest-environment node
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const SCRIPT = fileURLToPath(new URL("../../../assets/make-sample-mp3.sh", import.meta.url));

describe("sample transcript audio", () => {
  it("is a 32 kHz mono MP3 of about 5.1 s with an ID3 v2.4 tag, the same bytes every build", () => {
    const dir = mkdtempSync(join(tmpdir(), "qeb-sample-test-"));
    try {
      const a = join(dir, "a.mp3");
      const b = join(dir, "b.mp3");
      execFileSync("bash", [SCRIPT, a]);
      execFileSync("bash", [SCRIPT, b]);
      const probe = JSON.parse(
        execFileSync("ffprobe", ["-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels,bit_rate:format=duration,format_name", "-of", "json", a]).toString(),
      );
      expect(probe.streams).toEqual([{ codec_name: "mp3", sample_rate: "32000", channels: 1, bit_rate: "96000" }]);
      expect(probe.format.format_name).toBe("mp3");
      expect(Number(probe.format.duration)).toBeGreaterThan(5.05);
      expect(Number(probe.format.duration)).toBeLessThan(5.2);
      const bytes = readFileSync(a);
      expect([...bytes.subarray(0, 4)]).toEqual([0x49, 0x44, 0x33, 4]);
      expect(bytes.equals(readFileSync(b))).toBe(true);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
