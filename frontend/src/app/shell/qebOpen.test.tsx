import { act, render } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryRouter, useLocation } from "react-router";
import { NativeProvider } from "@/api/NativeContext";
import { createFakeNative } from "@/test/fakeNative";
import { QebOpenListener } from "./QebOpenListener";

type Fake = ReturnType<typeof createFakeNative>;

function mount(fake: Fake) {
  const where = { pathname: "" };
  function Probe() {
    where.pathname = useLocation().pathname;
    return null;
  }
  const view = render(
    <NativeProvider native={fake.native}>
      <MemoryRouter initialEntries={["/transcripts"]}>
        <QebOpenListener />
        <Probe />
      </MemoryRouter>
    </NativeProvider>,
  );
  return { ...view, where };
}

const settle = () => act(async () => {});
const opened = (fake: Fake) => fake.callsOf("open_transcript_from_qeb_package").map((c) => c.args);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(1_700_000_000_000);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("opening packages handed to the program", () => {
  it("opens a pending package once, then lands in its proofreader", async () => {
    const fake = createFakeNative({
      take_pending_qeb_open_paths: () => ["/cases/a.qeb"],
      open_transcript_from_qeb_package: () => "t-42",
    });
    const { where } = mount(fake);
    await settle();
    expect(fake.callsOf("take_pending_qeb_open_paths")).toHaveLength(1);
    expect(opened(fake)).toEqual([{ qebPath: "/cases/a.qeb" }]);
    expect(where.pathname).toBe("/transcripts/t-42");
  });

  it.each([
    [399, 1],
    [400, 2],
  ])("the same path again after %i ms is opened %i time(s) in all", async (gap, count) => {
    const fake = createFakeNative({
      take_pending_qeb_open_paths: () => ["/cases/a.qeb"],
      open_transcript_from_qeb_package: () => "t1",
    });
    mount(fake);
    await settle();
    vi.setSystemTime(Date.now() + gap);
    act(() => fake.emit("qeb-packages-opened", ["/cases/a.qeb"]));
    await settle();
    expect(opened(fake)).toHaveLength(count);
  });

  it("starts every pending open without waiting; the view ends on the last one to finish", async () => {
    const finish: Record<string, (id: string) => void> = {};
    const fake = createFakeNative({
      take_pending_qeb_open_paths: () => ["/a.qeb", "/b.qeb"],
      open_transcript_from_qeb_package: (args) =>
        new Promise((resolve) => {
          finish[String(args!.qebPath)] = resolve;
        }),
    });
    const { where } = mount(fake);
    await settle();
    expect(opened(fake)).toEqual([{ qebPath: "/a.qeb" }, { qebPath: "/b.qeb" }]);
    await act(async () => finish["/b.qeb"]!("tb"));
    await act(async () => finish["/a.qeb"]!("ta"));
    expect(where.pathname).toBe("/transcripts/ta");
  });

  it("logs a package that cannot be opened and stays where the user is", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const fake = createFakeNative({
      take_pending_qeb_open_paths: () => ["/bad.qeb"],
      open_transcript_from_qeb_package: () => Promise.reject("Invalid .qeb package: bad zip"),
    });
    const { where } = mount(fake);
    await settle();
    expect(error).toHaveBeenCalledWith("Failed to open .qeb package:", "Invalid .qeb package: bad zip");
    expect(where.pathname).toBe("/transcripts");
  });

  it("ignores a failed pending list and still follows the event; ignores a payload that is not a list", async () => {
    const fake = createFakeNative({
      take_pending_qeb_open_paths: () => Promise.reject("Pending paths mutex poisoned"),
      open_transcript_from_qeb_package: () => "t1",
    });
    mount(fake);
    await settle();
    act(() => fake.emit("qeb-packages-opened", "/x.qeb"));
    act(() => fake.emit("qeb-packages-opened", ["/x.qeb", "/y.qeb"]));
    await settle();
    expect(opened(fake)).toEqual([{ qebPath: "/x.qeb" }, { qebPath: "/y.qeb" }]);
  });

  it("unsubscribes when it goes away", async () => {
    const fake = createFakeNative({ take_pending_qeb_open_paths: () => [] });
    const { unmount } = mount(fake);
    await settle();
    expect(fake.listenerCount("qeb-packages-opened")).toBe(1);
    unmount();
    expect(fake.listenerCount("qeb-packages-opened")).toBe(0);
  });
});

describe("opening packages under the development double mount", () => {
  it("opens what the first mount took, once", async () => {
    let pending = ["/cases/a.qeb"];
    const fake = createFakeNative({
      take_pending_qeb_open_paths: () => {
        const taken = pending;
        pending = [];
        return taken;
      },
      open_transcript_from_qeb_package: () => "t1",
    });
    render(
      <StrictMode>
        <NativeProvider native={fake.native}>
          <MemoryRouter initialEntries={["/transcripts"]}>
            <QebOpenListener />
          </MemoryRouter>
        </NativeProvider>
      </StrictMode>,
    );
    await settle();
    expect(opened(fake)).toEqual([{ qebPath: "/cases/a.qeb" }]);
  });
});
