import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { NativeProvider } from "@/api/NativeContext";
import { createFakeNative } from "@/test/fakeNative";
// The real prober's reply for a generated four-channel ADTS file (fixtures/*.sh remakes it).
import probed from "./fixtures/four-channel-trm.ffprobe.json";
import { formatSampleRate, formatTrmBitRate, formatTrmDuration, formatTrmSize, tagLabel } from "./trmFormat";
import { TrmHintCard, TrmInfoPanel } from "./TrmInfoPanel";

describe("TRM formats", () => {
  it.each([
    [formatTrmDuration, "0", "00:00:00"],
    [formatTrmDuration, undefined, "--:--:--"],
    [formatTrmDuration, "n/a", "--:--:--"],
    [formatTrmDuration, "5025.7", "01:23:45"],
    [formatTrmSize, "1023", "1023 B"],
    [formatTrmSize, "1024", "1.00 KB"],
    [formatTrmSize, "1572864", "1.50 MB"],
    [formatTrmSize, String(3 * 1024 ** 3), "3.00 GB"],
    [formatTrmSize, undefined, "--"],
    [formatTrmBitRate, "127999", "128 kbps"],
    [formatSampleRate, "44100", "44.1 kHz"],
    [formatSampleRate, "48000", "48 kHz"],
  ])("%o(%j) → %s", (fn, value, expected) => {
    expect(fn(value)).toBe(expected);
  });

  it("labels tags in words", () => {
    expect(tagLabel("encoder_name")).toBe("Encoder Name");
  });
});

function mount(reply: (args: Record<string, unknown> | undefined) => unknown, path = "/rec/hearing.trm") {
  const fake = createFakeNative({ ffprobe_audio: reply });
  const view = render(
    <NativeProvider native={fake.native}>
      <TrmInfoPanel trmFilePath={path} />
    </NativeProvider>,
  );
  return { fake, view };
}

describe("TrmInfoPanel", () => {
  it("probes at once while collapsed, then shows the real prober's reply", async () => {
    let answer: (v: unknown) => void = () => {};
    const { fake } = mount(() => new Promise((r) => (answer = r)));
    expect(screen.getByText("(loading...)")).toBeTruthy();
    expect(screen.getByText("Show")).toBeTruthy();
    await act(async () => answer(probed));
    expect(fake.calls.map((c) => [c.command, c.args])).toEqual([["ffprobe_audio", { filePath: "/rec/hearing.trm" }]]);
    fireEvent.click(screen.getByRole("button", { name: /TRM File Metadata/ }));
    const panel = document.querySelector("[data-trm-info]")!;
    expect(panel.textContent).toContain("Duration00:00:03");
    expect(panel.textContent).toContain("Formataac");
    expect(panel.textContent).toContain("File Size36.16 KB");
    expect(screen.getByText("Audio Streams (1)")).toBeTruthy();
    const stream = document.querySelector("[data-trm-stream]")!.textContent;
    expect(stream).toContain("Stream 0");
    expect(stream).toContain("AAC");
    expect(stream).toContain("Channels: 4");
    expect(stream).toContain("Layout: 4.0");
    expect(stream).toContain("Sample Rate: 44.1 kHz");
  });

  it("shows tags as text, whatever they hold", async () => {
    mount(() => ({ format: { tags: { comment_text: "<img src=x onerror=alert(1)>" } }, streams: [] }));
    await act(async () => {});
    fireEvent.click(screen.getByRole("button", { name: /TRM File Metadata/ }));
    expect(screen.getByText("Metadata Tags")).toBeTruthy();
    expect(document.querySelector("[data-trm-info] img")).toBeNull();
    expect(document.querySelector("[data-trm-info]")!.textContent).toContain("Comment Text: <img src=x onerror=alert(1)>");
  });

  it("says when the probe failed and logs why", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    mount(() => {
      throw new Error("ffprobe missing");
    });
    await act(async () => {});
    fireEvent.click(screen.getByRole("button", { name: /TRM File Metadata/ }));
    expect(screen.getByText("Failed to load audio metadata")).toBeTruthy();
    expect(log.mock.calls[0]?.[0]).toBe("Failed to load TRM metadata:");
  });
});

describe("TrmHintCard", () => {
  it.each([
    ["/r/HEARING.TRM", true],
    ["/r/hearing.mp3", false],
    ["", false],
  ])("%s → shown %s", (path, shown) => {
    render(<TrmHintCard filepath={path} />);
    expect(screen.queryByText("Direct TRM Playback Enabled") !== null).toBe(shown);
  });

  it("stays dismissed while mounted", () => {
    const view = render(<TrmHintCard filepath="/r/a.trm" />);
    fireEvent.click(screen.getByTitle("Dismiss"));
    view.rerender(<TrmHintCard filepath="/r/a.trm" />);
    expect(screen.queryByText("Direct TRM Playback Enabled")).toBeNull();
  });
});
