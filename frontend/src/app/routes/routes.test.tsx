import { act, fireEvent, render, screen } from "@testing-library/react";
import { createMemoryRouter, type DataRouter, type RouteObject } from "react-router";
import { describe, expect, it, vi } from "vitest";
import { App } from "@/app/App";
import { renderApp } from "@/test/renderApp";
import { LogProvider } from "@/features/debugConsole";
import { NativeProvider } from "@/api/NativeContext";
import { createFakeNative } from "@/test/fakeNative";

const page = (container: HTMLElement) => container.querySelector("[data-page]")?.getAttribute("data-page") ?? null;
const navbar = (container: HTMLElement) => container.querySelector("[data-app-navbar]");

describe("routes", () => {
  it.each([
    ["/", "/transcripts", "transcripts"],
    ["/transcripts", "/transcripts", "transcripts"],
    ["/transcripts/abc", "/transcripts/abc", "proofreader"],
    ["/audio-player/abc", "/audio-player/abc", "audio-player"],
    ["/recipes", "/recipes", "recipes"],
    ["/settings", "/settings/transcripts", "settings-transcripts"],
    ["/settings/transcripts", "/settings/transcripts", "settings-transcripts"],
    ["/settings/user", "/settings/user", "settings-user"],
    ["/settings/account", "/settings/account", "settings-account"],
  ])("%s shows %s (%s) inside the frame", async (start, path, name) => {
    const { container, probe } = await renderApp([start]);
    expect(probe.pathname).toBe(path);
    expect(page(container)).toBe(name);
    expect(navbar(container)).not.toBeNull();
  });

  it.each(["/transcripts/a/b", "/nowhere", "/settings/other"])("%s renders nothing, not even the frame", async (path) => {
    const { container, probe } = await renderApp([path]);
    expect(probe.pathname).toBe(path);
    expect(navbar(container)).toBeNull();
    expect(container.querySelector(".App")!.childElementCount).toBe(0);
  });

  it("shows a page that fails to render as an error inside the frame, and the frame still works", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const Broken = () => {
      throw new Error("words.json is corrupt");
    };
    const swap = (routes: RouteObject[]): RouteObject[] =>
      routes.map((r) => ({ ...r, ...(r.path === "/recipes" ? { element: <Broken /> } : {}), children: r.children && swap(r.children) }) as RouteObject);
    let router: DataRouter | null = null;
    const fake = createFakeNative({ take_pending_qeb_open_paths: () => [] });
    const { container } = render(
      <NativeProvider native={fake.native}>
        <LogProvider>
          <App createRouter={(routes) => (router = createMemoryRouter(swap(routes), { initialEntries: ["/recipes"] }))} />
        </LogProvider>
      </NativeProvider>,
    );
    fireEvent.keyDown(window, { key: "Escape" });
    await act(async () => {});
    expect(screen.getByRole("alert").textContent).toContain("words.json is corrupt");
    expect(navbar(container)).not.toBeNull();
    fireEvent.click(screen.getByRole("link", { name: "Back to the transcripts" }));
    await act(async () => {});
    expect(router!.state.location.pathname).toBe("/transcripts");
    expect(page(container)).toBe("transcripts");
    vi.restoreAllMocks();
  });

  it.each([
    ["/recipes", "/settings"],
    ["/recipes", "/"],
  ])("a redirect from %s's next entry %s leaves no history entry behind", async (before, start) => {
    const { probe } = await renderApp([before, start]);
    await act(() => probe.navigate(-1));
    expect(probe.pathname).toBe(before);
  });

  it.each([
    ["/transcripts/abc", false],
    ["/transcripts", true],
    ["/audio-player/abc", true],
  ])("%s: page inside the centred container = %s", async (path, contained) => {
    const { container } = await renderApp([path]);
    const main = container.querySelector("main")!;
    expect(main.querySelector(":scope > .container") !== null).toBe(contained);
    expect(main.querySelector("[data-page]")).not.toBeNull();
  });

  it("keeps one frame while moving between framed pages", async () => {
    const { container, probe } = await renderApp(["/transcripts"]);
    const header = navbar(container);
    fireEvent.click(screen.getByRole("link", { name: "Recipes" }));
    expect(probe.pathname).toBe("/recipes");
    expect(page(container)).toBe("recipes");
    await act(() => probe.navigate("/transcripts/t1"));
    expect(page(container)).toBe("proofreader");
    expect(navbar(container)).toBe(header);
  });

  it("guards Backspace while a frame is mounted", async () => {
    await renderApp(["/transcripts"]);
    expect(fireEvent.keyDown(document.body, { key: "Backspace" })).toBe(false);
  });

  it("opens the shortcuts overlay from the top bar", async () => {
    await renderApp(["/transcripts"]);
    fireEvent.click(screen.getByRole("button", { name: "Keyboard Shortcuts" }));
    expect(screen.getByRole("heading", { name: "Keyboard Shortcuts" })).toBeTruthy();
  });
});

describe("start screen before the router", () => {
  it("mounts nothing below the router, and asks for no package, until the start screen ends", async () => {
    vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame", "performance", "setTimeout"] });
    try {
      const fake = createFakeNative({ take_pending_qeb_open_paths: () => [] });
      const { container } = render(
        <NativeProvider native={fake.native}>
          <LogProvider>
            <App />
          </LogProvider>
        </NativeProvider>,
      );
      expect(screen.getByTestId("splash")).toBeTruthy();
      expect(navbar(container)).toBeNull();
      act(() => vi.advanceTimersByTime(1000));
      // Only the endpoint switch, which works on the start screen too, has asked anything.
      expect(fake.calls.filter((c) => c.command !== "kavri_get_base_url")).toEqual([]);
      act(() => vi.advanceTimersByTime(300));
      await act(async () => {});
      expect(screen.queryByTestId("splash")).toBeNull();
      expect(page(container)).toBe("transcripts");
      // A history path: no hash part.
      expect(window.location.pathname).toBe("/transcripts");
      expect(window.location.hash).toBe("");
      expect(fake.callsOf("take_pending_qeb_open_paths")).toHaveLength(1);
    } finally {
      vi.useRealTimers();
      window.history.replaceState(null, "", "/");
    }
  });
});
