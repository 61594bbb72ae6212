import { act, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NativeProvider } from "@/api/NativeContext";
import { createFakeNative } from "@/test/fakeNative";
import { DebugConsole } from "./DebugConsole";
import { LogProvider, useLogs, type LogsApi } from "./LogProvider";
import { exportLogLines, formatConsoleArgs, LOG_LINE_MAX_CHARS, logSide, nativeLogMethod, stripAnsi, type LogEntry } from "./logFormat";

const LEVELS = ["log", "info", "warn", "error", "debug"] as const;

// The real console stays quiet: each method is a spy the provider wraps and forwards to.
beforeEach(() => {
  for (const level of LEVELS) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

let latest: LogsApi;
function Probe() {
  latest = useLogs();
  return null;
}

function mount(fake = createFakeNative()) {
  const view = render(
    <NativeProvider native={fake.native}>
      <LogProvider>
        <Probe />
        <input aria-label="field" />
        <DebugConsole />
      </LogProvider>
    </NativeProvider>,
  );
  return { ...view, fake };
}

const flush = () => act(async () => {});

describe("console capture", () => {
  it("keeps the last 500 of 600 lines; the copy is oldest first, the view newest first", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2024, 0, 2, 3, 4, 5, 6));
    const forwarded = vi.mocked(console.log);
    mount();
    for (let i = 0; i < 600; i++) console.log("line", i);
    await flush();

    expect(latest.logs).toHaveLength(500);
    expect(latest.logs[0]!.message).toBe("line 100");
    expect(forwarded).toHaveBeenCalledTimes(600);
    const lines = latest.exportLastNLogs(500).split("\n");
    expect(lines).toHaveLength(500);
    expect(lines[0]).toBe("[03:04:05.006] [FE] [log] line 100");
    expect(lines[499]).toBe("[03:04:05.006] [FE] [log] line 599");

    fireEvent.keyDown(document, { key: "d", ctrlKey: true });
    const shown = document.querySelectorAll("[data-debug-console] li");
    expect(shown).toHaveLength(500);
    expect(shown[0]!.textContent).toContain("line 599");
    expect(shown[499]!.textContent).toContain("line 100");
  });

  it("captures each level with its arguments as the web view writes them", async () => {
    mount();
    console.log({ a: 1 }, 2, "x");
    console.info("i");
    console.warn("x [qeb:audio] y");
    console.error(new Error("bad"));
    console.debug(null, undefined);
    await flush();
    expect(latest.logs.map((e) => [e.level, e.message])).toEqual([
      ["log", "[object Object] 2 x"],
      ["info", "i"],
      ["warn", "x [qeb:audio] y"],
      ["error", "Error: bad"],
      ["debug", "null undefined"],
    ]);
    expect(latest.exportLastNLogs(3)).toMatch(/\[BE\] \[warn\] x \[qeb:audio\] y\n.*\[FE\] \[error\] Error: bad\n/);
  });

  it("puts the console back as it was when unmounted", () => {
    const before = LEVELS.map((l) => console[l]);
    const { unmount } = mount();
    expect(LEVELS.map((l) => console[l])).not.toEqual(before);
    unmount();
    expect(LEVELS.map((l) => console[l])).toEqual(before);
  });

  it("a line written while the page renders is captured once, without an update during render", async () => {
    function Noisy() {
      const [n, setN] = useState(0);
      console.warn(`rendering ${n}`);
      return <button onClick={() => setN(n + 1)}>again</button>;
    }
    const realError = vi.mocked(console.error);
    realError.mockClear();
    render(
      <NativeProvider native={createFakeNative().native}>
        <LogProvider>
          <Probe />
          <Noisy />
        </LogProvider>
      </NativeProvider>,
    );
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "again" }));
    await flush();
    const messages = latest.logs.map((e) => e.message);
    expect(messages.filter((m) => m === "rendering 1")).toHaveLength(1);
    expect(realError).not.toHaveBeenCalled();
  });

  it("clears the list", async () => {
    mount();
    console.log("a");
    await flush();
    act(() => latest.clearLogs());
    expect(latest.logs).toEqual([]);
  });

  it("useLogs needs its provider", () => {
    expect(() => renderHook(() => useLogs())).toThrow("useLogs must be inside LogProvider");
  });
});

describe("native log stream", () => {
  it("passes native records to the console of their level, cleaned of colour codes", async () => {
    const { fake } = mount();
    await flush();
    expect(fake.listenerCount("log://log")).toBe(1);
    act(() => {
      fake.emit("log://log", { level: 4, message: "\u001b[33m[qeb:be] slow\u001b[0m" });
      fake.emit("log://log", { level: 2, message: "detail" });
      fake.emit("log://log", { level: 7, message: "odd" });
    });
    await flush();
    expect(latest.logs.map((e) => [e.level, e.message])).toEqual([
      ["warn", "[qeb:be] slow"],
      ["debug", "detail"],
      ["error", "unknown log level 7"],
    ]);
  });

  it("is not attached outside the desktop shell", async () => {
    const { fake } = mount(createFakeNative({}, { available: false }));
    await flush();
    expect(fake.listenerCount("log://log")).toBe(0);
  });
});

describe("log text helpers", () => {
  it.each([
    ["\u001b[31mred\u001b[0m", "red"],
    ["\u009b1;2mX", "X"],
    ["\u001b[1;31;40mbold\u001b[m", "bold"],
    ["a\u001b[2Kb", "ab"],
    ["\u001b[?25lhidden", "hidden"],
    ["plain [31m text", "plain [31m text"],
  ])("strips %j to %j", (input, output) => {
    expect(stripAnsi(input)).toBe(output);
  });

  it.each([
    [1, "log"],
    [2, "debug"],
    [3, "info"],
    [4, "warn"],
    [5, "error"],
  ] as const)("native level %i goes to console.%s", (level, method) => {
    expect(nativeLogMethod(level)).toBe(method);
  });

  // A captured line is kept whole up to the limit; past it, cut and saying how much was left out.
  it.each([
    [["x".repeat(LOG_LINE_MAX_CHARS)], "x".repeat(LOG_LINE_MAX_CHARS)],
    [["x".repeat(LOG_LINE_MAX_CHARS + 5)], `${"x".repeat(LOG_LINE_MAX_CHARS)} … (5 more characters)`],
    [["words:", "y".repeat(LOG_LINE_MAX_CHARS)], `words: ${"y".repeat(LOG_LINE_MAX_CHARS - 7)} … (7 more characters)`],
  ])("a console line %# is kept as its first characters and the count of the rest", (args, kept) => {
    expect(formatConsoleArgs(args)).toBe(kept);
  });

  it.each([0, 6, 7, "3", null])("native level %j fails", (level) => {
    expect(() => nativeLogMethod(level)).toThrow(`unknown log level ${String(level)}`);
  });

  it.each([
    ["[qeb:usage] update_transcript_usage_ledger id=1", "BE"],
    ["[qeb:usage] other", "FE"],
    ["x [qeb:audio]", "BE"],
    ["[qeb:be] y", "BE"],
    ["[qeb:fe] z", "FE"],
  ])("%j is from side %s", (message, side) => {
    expect(logSide(message)).toBe(side);
  });

  it("exports fewer lines when asked for more than there are, none for zero", () => {
    const entry = (message: string): LogEntry => ({ level: "info", message, timestamp: new Date(2024, 5, 1, 23, 59, 9, 45) });
    const entries = [entry("a"), entry("b")];
    expect(exportLogLines(entries, 500)).toBe("[23:59:09.045] [FE] [info] a\n[23:59:09.045] [FE] [info] b");
    expect(exportLogLines(entries, 1)).toBe("[23:59:09.045] [FE] [info] b");
    expect(exportLogLines(entries, 0)).toBe("");
    expect(formatConsoleArgs([Object.create(null)])).toBe("[object Object]");
  });
});

describe("DebugConsole", () => {
  it("Ctrl+D toggles it, also while typing, and the key types nothing", () => {
    mount();
    const field = screen.getByLabelText("field");
    field.focus();
    expect(fireEvent.keyDown(field, { key: "d", ctrlKey: true })).toBe(false);
    expect(screen.getByRole("region", { name: "Debug Console" })).toBeTruthy();
    expect(fireEvent.keyDown(field, { key: "D", metaKey: true })).toBe(false);
    expect(screen.queryByRole("region", { name: "Debug Console" })).toBeNull();
    expect(fireEvent.keyDown(field, { key: "d" })).toBe(true);
  });

  it("copies the last 500 lines and says so for 2 seconds", async () => {
    const writeText = vi.fn(async (_text: string) => {});
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    mount();
    console.info("copied line");
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Debug Console" }));
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: /Copy debug gist/ }));
    });
    expect(writeText.mock.calls[0]![0]).toMatch(/\[FE\] \[info\] copied line$/);
    expect(screen.getByRole("button", { name: /Copied/ })).toBeTruthy();
    act(() => vi.advanceTimersByTime(2000));
    expect(screen.getByRole("button", { name: /Copy debug gist/ })).toBeTruthy();
  });

  it("writes the sync diagnostics to the log, or says they need the desktop app", async () => {
    const report = { connected: false, apiKeyLength: 0 };
    const { unmount } = mount(createFakeNative({ kavri_get_sync_diagnostics: () => report }));
    fireEvent.click(screen.getByRole("button", { name: "Debug Console" }));
    fireEvent.click(screen.getByRole("button", { name: /Kavri diagnostics/ }));
    await waitFor(() =>
      expect(latest.logs.map((e) => e.message)).toContain(
        `[qeb:fe] kavri_get_sync_diagnostics\n${JSON.stringify(report, null, 2)}`,
      ),
    );
    unmount();

    const failing = mount(createFakeNative({ kavri_get_sync_diagnostics: () => Promise.reject("not_connected") }));
    fireEvent.click(screen.getByRole("button", { name: "Debug Console" }));
    fireEvent.click(screen.getByRole("button", { name: /Kavri diagnostics/ }));
    await waitFor(() =>
      expect(latest.logs.at(-1)).toMatchObject({ level: "error", message: "[qeb:fe] kavri_get_sync_diagnostics failed not_connected" }),
    );
    failing.unmount();

    const web = mount(createFakeNative({}, { available: false }));
    fireEvent.click(screen.getByRole("button", { name: "Debug Console" }));
    fireEvent.click(screen.getByRole("button", { name: /Kavri diagnostics/ }));
    await flush();
    expect(latest.logs.at(-1)).toMatchObject({
      level: "warn",
      message: "[qeb:fe] Kavri sync diagnostics: only available in the desktop app",
    });
    expect(web.fake.calls).toEqual([]);
  });

  it("Clear empties the list it shows", async () => {
    mount();
    console.log("to be cleared");
    await flush();
    fireEvent.keyDown(document, { key: "d", ctrlKey: true });
    expect(screen.getAllByRole("listitem")).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: /Clear/ }));
    expect(screen.queryAllByRole("listitem")).toHaveLength(0);
  });
});
