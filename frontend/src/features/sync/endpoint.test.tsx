import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NativeProvider } from "@/api/NativeContext";
import { createFakeNative } from "@/test/fakeNative";
import { ApiEndpointBadge, ApiEndpointPill } from "./ApiEndpointBadge";
import { createApiEndpointStore, endpointSwitchNotice, KAVRI_LOCAL_BASE_URL, KAVRI_PRODUCTION_BASE_URL } from "./endpoint";

/** A native side holding a stored address, optionally overridden by the environment. */
function nativeEndpoint(stored: string, env?: string) {
  const state = { stored };
  const api = {
    kavriGetBaseUrl: vi.fn(async () => env ?? (state.stored || KAVRI_PRODUCTION_BASE_URL)),
    kavriSetBaseUrl: vi.fn(async (url: string) => void (state.stored = url.replace(/\/$/, ""))),
  };
  return { api, state };
}

describe("toggleApiEndpoint", () => {
  it.each([
    ["production", "", "local", KAVRI_LOCAL_BASE_URL],
    ["production with a trailing slash", `${KAVRI_PRODUCTION_BASE_URL}/`, "local", KAVRI_LOCAL_BASE_URL],
    ["local", KAVRI_LOCAL_BASE_URL, "production", KAVRI_PRODUCTION_BASE_URL],
    ["local by address", "http://127.0.0.1:3000/", "production", KAVRI_PRODUCTION_BASE_URL],
    ["a custom address", "https://staging.example.test", "local", KAVRI_LOCAL_BASE_URL],
  ])("from %s goes to %s", async (_l, stored, target, url) => {
    const { api } = nativeEndpoint(stored);
    const store = createApiEndpointStore(api);
    await expect(store.toggleApiEndpoint()).resolves.toEqual({ url, target, envLocked: false });
    expect(store.getSnapshot()).toBe(url);
  });

  it("reports the switch locked when the environment fixes the address", async () => {
    const { api } = nativeEndpoint("", "http://127.0.0.1:4555/");
    const result = await createApiEndpointStore(api).toggleApiEndpoint();
    expect(result).toEqual({ url: "http://127.0.0.1:4555", target: "local", envLocked: true });
    expect(endpointSwitchNotice(result)).toEqual({
      variant: "warn",
      message: "API URL locked by KAVRI_BASE_URL env var (http://127.0.0.1:4555)",
    });
  });

  it("a failed read at refresh leaves the production address", async () => {
    const store = createApiEndpointStore({ kavriGetBaseUrl: async () => Promise.reject("x"), kavriSetBaseUrl: async () => {} });
    await expect(store.refreshApiEndpoint()).resolves.toBe(KAVRI_PRODUCTION_BASE_URL);
  });
});

describe("ApiEndpointBadge", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function mount(stored = "") {
    const state = { stored };
    const fake = createFakeNative({
      kavri_get_base_url: () => state.stored || KAVRI_PRODUCTION_BASE_URL,
      kavri_set_base_url: (a) => void (state.stored = String(a?.url ?? "")),
    });
    render(
      <NativeProvider native={fake.native}>
        <ApiEndpointBadge />
        <input aria-label="field" />
      </NativeProvider>,
    );
    return fake;
  }

  const press = async (target: Element | Document = document.body) => {
    fireEvent.keyDown(target, { key: "U", ctrlKey: true, shiftKey: true });
    await act(async () => {});
  };

  it("switches on Ctrl+Shift+U, shows the banner and a notice for 3500 ms", async () => {
    const fake = mount();
    await act(async () => {});
    expect(screen.queryByTestId("api-endpoint-banner")).toBeNull();
    await press();
    expect(fake.callsOf("kavri_set_base_url")).toEqual([{ command: "kavri_set_base_url", args: { url: KAVRI_LOCAL_BASE_URL } }]);
    expect(screen.getByTestId("api-endpoint-banner").textContent).toBe(`API: ${KAVRI_LOCAL_BASE_URL}`);
    expect(screen.getByRole("status").textContent).toBe(`Kavri API → ${KAVRI_LOCAL_BASE_URL}`);
    await act(async () => vi.advanceTimersByTime(3499));
    expect(screen.queryByRole("status")).not.toBeNull();
    await act(async () => vi.advanceTimersByTime(1));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("does nothing while the user types in a text field", async () => {
    const fake = mount();
    const field = screen.getByLabelText("field");
    field.focus();
    await press(field);
    expect(fake.callsOf("kavri_set_base_url")).toEqual([]);
  });

  it("shows a failed switch as a warning", async () => {
    const fake = createFakeNative({ kavri_get_base_url: () => Promise.reject("Invalid cloud address") });
    render(
      <NativeProvider native={fake.native}>
        <ApiEndpointBadge />
      </NativeProvider>,
    );
    await press();
    expect(screen.getByRole("status").textContent).toBe("Failed to switch API URL: Invalid cloud address");
  });

  it("shows the banner once: in a top bar's row while one hosts it, floating at the top otherwise", async () => {
    const fake = createFakeNative({ kavri_get_base_url: () => KAVRI_LOCAL_BASE_URL });
    const page = (withBar: boolean) => (
      <NativeProvider native={fake.native}>
        <ApiEndpointBadge />
        {withBar && (
          <header data-testid="bar">
            <ApiEndpointPill />
          </header>
        )}
      </NativeProvider>
    );
    const { rerender } = render(page(true));
    await act(async () => {});
    const banners = () => screen.queryAllByTestId("api-endpoint-banner");
    expect(banners()).toHaveLength(1);
    expect(screen.getByTestId("bar").contains(banners()[0])).toBe(true);
    expect(banners()[0].getAttribute("title")).toContain(KAVRI_LOCAL_BASE_URL);
    rerender(page(false));
    expect(banners()).toHaveLength(1);
    expect(banners()[0].className).toContain("fixed");
  });
});
