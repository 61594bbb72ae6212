import { fireEvent, render, screen } from "@testing-library/react";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { parseRecordingTimeFromFilename } from "./recordingTime";
import { RecordingStartPrompt } from "./RecordingStartPrompt";

// The stamp is local time: the same table must hold in a zone that is not UTC.
describe.each(["UTC", "Europe/Berlin"])("file-name stamps under TZ=%s", (zone) => {
  const saved = process.env.TZ;
  beforeAll(() => {
    process.env.TZ = zone;
  });
  afterAll(() => {
    process.env.TZ = saved;
  });

  it.each([
    ["case_20240314-0905_a.trm", [2024, 3, 14, 9, 5], "_20240314-0905_"],
    ["hearing_19991231-2359_x.mp3", [1999, 12, 31, 23, 59], "_19991231-2359_"],
    ["leap_20240229-0000_.wav", [2024, 2, 29, 0, 0], "_20240229-0000_"],
  ])("%s is detected", (name, [y, mo, d, h, mi], raw) => {
    const r = parseRecordingTimeFromFilename(name);
    if (!r.detected) throw new Error("not detected");
    const t = r.timestamp;
    expect([t.getFullYear(), t.getMonth() + 1, t.getDate(), t.getHours(), t.getMinutes()]).toEqual([y, mo, d, h, mi]);
    expect(r.rawMatch).toBe(raw);
  });

  it.each(["case-20240314-0905.trm", "x_20240230-1000_", "x_20241301-1000_", "x_18991231-1000_", "x_20230229-1000_", "x_20240314-2460_", "", null])(
    "%j is not detected",
    (name) => {
      expect(parseRecordingTimeFromFilename(name).detected).toBe(false);
    },
  );

  it("stores the local time as UTC ISO text", () => {
    const onAccept = vi.fn();
    render(<RecordingStartPrompt parsedTime={parseRecordingTimeFromFilename("c_20240314-0905_.trm")} currentStartTime={null} onAccept={onAccept} onDismiss={() => {}} />);
    expect(screen.getByText("03/14/2024, 09:05:00")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Set Start Time" }));
    expect(onAccept).toHaveBeenCalledWith(zone === "UTC" ? "2024-03-14T09:05:00.000Z" : "2024-03-14T08:05:00.000Z");
    expect(screen.queryByText("Recording Time Detected")).toBeNull();
  });
});

describe("RecordingStartPrompt", () => {
  const parsed = parseRecordingTimeFromFilename("c_20240314-0905_.trm");
  const at = (offsetMs: number) => (parsed.detected ? new Date(parsed.timestamp.getTime() + offsetMs).toISOString() : "");

  it.each([
    ["30 s away", at(30_000), false],
    ["the same time", at(0), false],
    ["2 minutes earlier", at(-120_000), true],
    ["unreadable", "soon", true],
  ])("with a stored start %s", (_name, current, shown) => {
    render(<RecordingStartPrompt parsedTime={parsed} currentStartTime={current} onAccept={() => {}} onDismiss={() => {}} />);
    expect(screen.queryByText("Recording Time Detected") !== null).toBe(shown);
  });

  it("Not Now hides it and reports the dismissal", () => {
    const onDismiss = vi.fn();
    render(<RecordingStartPrompt parsedTime={parsed} currentStartTime={null} onAccept={() => {}} onDismiss={onDismiss} />);
    fireEvent.click(screen.getByRole("button", { name: "Not Now" }));
    expect(onDismiss).toHaveBeenCalledTimes(1);
    expect(screen.queryByText("Recording Time Detected")).toBeNull();
  });
});
