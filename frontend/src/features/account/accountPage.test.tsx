import { act, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NativeProvider } from "@/api/NativeContext";
import { syncStatusStore } from "@/shared/store/pageStores";
import { createFakeNative } from "@/test/fakeNative";
import { AccountPage } from "./AccountPage";
import { deviceName } from "./useAccountLink";

const PROD = "https://kavri.app";
const LINK = { code: "QK7-M2PD", pollUrl: "https://kavri.app/api/auth/desktop/poll?code=QK7-M2PD", expiresAt: "2026-03-01T10:15:00Z" };

function mount(handlers: Parameters<typeof createFakeNative>[0] = {}) {
  const fake = createFakeNative({
    kavri_get_api_key: () => null,
    kavri_get_base_url: () => PROD,
    kavri_set_base_url: () => null,
    kavri_link_device: () => LINK,
    kavri_poll_link: () => ({ status: "pending" }),
    kavri_store_api_key: () => null,
    kavri_clear_api_key: () => null,
    kavri_get_status: () => ({ memberCount: 3, org: { name: "Chambers" } }),
    kavri_run_initial_sync: () => ({}),
    kavri_push_local_transcripts: () => ({ accepted: {}, errors: [] }),
    kavri_get_sync_diagnostics: () => ({}),
    get_setting: () => null,
    save_setting: () => null,
    ...handlers,
  });
  const view = render(
    <NativeProvider native={fake.native}>
      <MemoryRouter>
        <AccountPage />
      </MemoryRouter>
    </NativeProvider>,
  );
  return { fake, view };
}

const flush = () => act(async () => {});
const tick = () => act(() => vi.advanceTimersByTimeAsync(2500));
const connect = async () => {
  await flush();
  fireEvent.click(screen.getByRole("button", { name: "Connect Account" }));
  await flush();
};

beforeEach(() => {
  vi.useFakeTimers();
  syncStatusStore.update({ syncing: false, label: "", lastSummary: null });
});
afterEach(() => vi.useRealTimers());

describe("AccountPage linking", () => {
  it("keeps polling on an approval without a key", async () => {
    const { fake } = mount({ kavri_poll_link: () => ({ status: "approved" }) });
    await connect();
    expect(screen.getByText("Approve in your browser")).toBeTruthy();
    expect(fake.callsOf("kavri_link_device")[0]?.args).toEqual({ deviceName: deviceName() });
    await tick();
    await tick();
    expect(fake.callsOf("kavri_poll_link")).toHaveLength(2);
    expect(fake.callsOf("kavri_store_api_key")).toEqual([]);
    expect(screen.getByText("Waiting for approval…")).toBeTruthy();
  });

  it("stores the key on approval, shows the account and starts one forced sync", async () => {
    let key: string | null = null;
    let polls = 0;
    const { fake } = mount({
      kavri_get_api_key: () => key,
      kavri_poll_link: () => (++polls < 3 ? { status: "pending" } : { status: "approved", apiKey: "kv_live_key" }),
      kavri_store_api_key: (a) => void (key = String(a?.key)),
      // A marker is set: only a forced run reaches the service.
      get_setting: () => "2026-01-01T00:00:00Z",
    });
    await connect();
    await tick();
    await tick();
    await tick();
    await flush();
    expect(fake.callsOf("kavri_store_api_key")).toEqual([{ command: "kavri_store_api_key", args: { key: "kv_live_key" } }]);
    expect(screen.getByText("Connected to Kavri")).toBeTruthy();
    expect(screen.getByText("Chambers")).toBeTruthy();
    expect(fake.callsOf("kavri_run_initial_sync")).toHaveLength(1);
    expect(fake.callsOf("kavri_push_local_transcripts")).toHaveLength(1);
    await tick();
    expect(fake.callsOf("kavri_poll_link")).toHaveLength(3);
    expect(document.body.textContent).not.toContain("kv_live_key");
  });

  it.each([
    ["expired", "The pairing code expired. Please try again."],
    ["consumed", "Code already used. Please try again."],
  ])("a %s code ends polling with its message, and Try again offers to connect", async (status, text) => {
    const { fake } = mount({ kavri_poll_link: () => ({ status }) });
    await connect();
    await tick();
    expect(screen.getByRole("alert").textContent).toContain(text);
    await tick();
    expect(fake.callsOf("kavri_poll_link")).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(screen.getByText("Not connected to Kavri")).toBeTruthy();
  });

  it("ignores a poll answer that arrives after Cancel", async () => {
    let answer!: (v: unknown) => void;
    const { fake } = mount({ kavri_poll_link: () => new Promise((r) => (answer = r)) });
    await connect();
    await tick();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await act(async () => answer({ status: "approved", apiKey: "kv_late" }));
    expect(fake.callsOf("kavri_store_api_key")).toEqual([]);
    expect(screen.getByText("Not connected to Kavri")).toBeTruthy();
  });

  it("ignores a late failure after Cancel, and asks no second poll while one is unanswered", async () => {
    let fail!: (e: unknown) => void;
    const { fake } = mount({ kavri_poll_link: () => new Promise((_, j) => (fail = j)) });
    await connect();
    await tick();
    await tick();
    expect(fake.callsOf("kavri_poll_link")).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await act(async () => fail("Network error: timed out"));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("stops polling when the page is left", async () => {
    const { fake, view } = mount();
    await connect();
    await tick();
    view.unmount();
    await tick();
    await tick();
    expect(fake.callsOf("kavri_poll_link")).toHaveLength(1);
  });

  it("shows a failed pairing request as an error", async () => {
    mount({ kavri_link_device: () => Promise.reject("Server error 500: internal") });
    await connect();
    expect(screen.getByRole("alert").textContent).toContain("Server error 500: internal");
  });
});

describe("AccountPage on open", () => {
  it("points the cloud connection back at production before anything else", async () => {
    let base = "http://localhost:3000";
    const { fake } = mount({
      kavri_get_base_url: () => base,
      kavri_set_base_url: (a) => void (base = String(a?.url) || PROD),
      kavri_get_api_key: () => "k",
    });
    await flush();
    const order = fake.calls.map((c) => c.command);
    expect(fake.callsOf("kavri_set_base_url")[0]?.args).toEqual({ url: "" });
    expect(order.indexOf("kavri_set_base_url")).toBeLessThan(order.indexOf("kavri_get_status"));
  });

  it.each([
    ["unauthorized", "Not connected to Kavri", 1],
    ["not_connected", "Not connected to Kavri", 0],
    ["Network error: connection refused", "Network error: connection refused", 0],
  ])("a status answer %j shows %j", async (error, text, clears) => {
    const { fake } = mount({ kavri_get_api_key: () => "k", kavri_get_status: () => Promise.reject(error) });
    await flush();
    expect(screen.getByText(text)).toBeTruthy();
    expect(fake.callsOf("kavri_clear_api_key")).toHaveLength(clears);
  });

  it.each([
    ["Network error: connection refused (ECONNREFUSED)", "http://127.0.0.1:9", "Could not reach http://127.0.0.1:9."],
    ["Network error: timed out", PROD, "Could not reach https://kavri.app."],
    ["Server error 500: internal", "http://127.0.0.1:9", null],
  ])("a failure %j with the address %s names the address it could not reach", async (error, base, named) => {
    // An environment override keeps its address even after the switch back to production.
    mount({ kavri_get_base_url: () => base, kavri_get_api_key: () => "k", kavri_get_status: () => Promise.reject(error) });
    await flush();
    expect(screen.getByText("Something went wrong")).toBeTruthy();
    expect(screen.getByText(error)).toBeTruthy();
    expect(screen.queryByTestId("account-unreachable")?.textContent ?? null).toBe(named);
  });

  it("shows the connected panel with an empty box when the status has neither members nor org", async () => {
    mount({ kavri_get_api_key: () => "k", kavri_get_status: () => ({ org: null }) });
    await flush();
    expect(screen.getByText("Connected to Kavri")).toBeTruthy();
    expect(screen.getByTestId("account-box").textContent).toBe("");
  });

  it("disconnects by forgetting the key only", async () => {
    const { fake } = mount({ kavri_get_api_key: () => "k" });
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Disconnect this device" }));
    await flush();
    expect(fake.callsOf("kavri_clear_api_key")).toHaveLength(1);
    expect(screen.getByText("Not connected to Kavri")).toBeTruthy();
  });
});

describe("deviceName", () => {
  it.each([
    [{ userAgentData: { platform: "Linux" } }, "Qeb on Linux"],
    [{ platform: "Linux x86_64" }, "Qeb on Linux x86_64"],
    [{ platform: "" }, "Qeb on Desktop"],
  ])("%j → %s", (nav, name) => {
    expect(deviceName(nav)).toBe(name);
  });
});
