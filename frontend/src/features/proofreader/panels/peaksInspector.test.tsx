import { fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import type { PeakDiagnosticsChannel, PeakDiagnosticsReport } from "@/features/playback/waveform/peakDiagnostics";
import { PeaksInspector } from "./PeaksInspector";

const channel = (over: Partial<PeakDiagnosticsChannel>): PeakDiagnosticsChannel => ({
  listPosition: 0,
  channelIndex: 0,
  label: "Judge",
  enabled: true,
  volume: 1,
  path: "/a/ch1.wav",
  peakSource: "precomputed_db",
  ipcDecodeChannelIndexUsed: 0,
  peakFetch: null,
  peaks: null,
  ...over,
});

const report: PeakDiagnosticsReport = {
  capturedAtIso: "2024-03-14T09:05:00.000Z",
  transcriptId: "t1",
  filename: "hearing.trm",
  hasMultiChannel: true,
  compositeOverlayLayerCount: 2,
  mixPeaks: null,
  channelVolumeRms: { seriesCount: 2, byChannel: [{ ch: 0, rmsBins: 10 }, { ch: 1, rmsBins: 12 }] },
  channels: [
    channel({ path: "C:\\a\\b\\ch1.wav", peaks: { bins: 400, durationSec: 12.345, meanHalfEnvelope: 0.01234 } as never }),
    channel({ listPosition: 1, channelIndex: 1, label: "<b>Clerk</b>", volume: 1.5, peakSource: "client_fetch", peakFetch: { ok: false, error: "decode failed ".repeat(20) } }),
  ],
  notes: ["Some channels look flat"],
};

describe("PeaksInspector", () => {
  it("waits for a snapshot before it can open", () => {
    render(<PeaksInspector snapshot={null} />);
    expect((screen.getByRole("button", { name: "Open full-screen inspector" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("Waiting for snapshot from the header bar…")).toBeTruthy();
  });

  it("opens on the overview with hints and counts, and lists channels in a table", async () => {
    const user = userEvent.setup();
    render(<PeaksInspector snapshot={report} />);
    expect(screen.getByText("Transcript t1 · hearing.trm · 2024-03-14T09:05:00.000Z")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Open full-screen inspector" }));
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText("Some channels look flat")).toBeTruthy();
    expect(within(dialog).getByText("Overlay layers: 2 · mix bins: —")).toBeTruthy();
    await user.click(within(dialog).getByRole("tab", { name: "Channels" }));
    const rows = within(dialog).getAllByRole("row").slice(1).map((r) => [...r.querySelectorAll("td")].map((td) => td.textContent));
    expect(rows[0]).toEqual(["0", "Judge", "precomputed_db", "1.00", "—", "400", "12.35", "1.234e-2", "ch1.wav"]);
    expect(rows[1]!.slice(1, 8)).toEqual(["<b>Clerk</b>", "client_fetch", "1.50", "decode failed ".repeat(20), "—", "—", "—"]);
    expect(dialog.querySelector("b")).toBeNull();
    expect(within(dialog).getByText("channel_volume_data: 2 series · ch0=10 bins, ch1=12 bins")).toBeTruthy();
  });

  it("closes when the snapshot goes away", () => {
    const view = render(<PeaksInspector snapshot={report} />);
    fireEvent.click(screen.getByRole("button", { name: "Open full-screen inspector" }));
    view.rerender(<PeaksInspector snapshot={null} />);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
