// @vitest-environment jsdom
import { pipelineInvoke, setPipelineInvoke } from "@qeb/pipeline/invoke";
import { afterEach, describe, expect, it, vi } from "vitest";
import { BRIDGE_UNAVAILABLE, PAGE_LEAVING, shellNativeApi } from "./bridge";

afterEach(() => {
  delete window.__QEB__;
});

describe("shell bridge adapter", () => {
  it("without the shell, reports it and fails every call at once with a plain text", async () => {
    const native = shellNativeApi();
    expect(native.available).toBe(false);
    expect(native.fileServerToken).toBe("");
    expect(native.fileServerOrigin).toBe("http://127.0.0.1:17620");
    await expect(native.invoke("get_all_transcripts")).rejects.toBe(BRIDGE_UNAVAILABLE);
    await expect(native.listen("qeb:job:progress", () => {})).rejects.toBe(BRIDGE_UNAVAILABLE);
  });

  it("finds a bridge injected after it was created, and passes calls through", async () => {
    const native = shellNativeApi();
    const invoke = vi.fn(async () => ({ ok: 1 }));
    window.__QEB__ = { invoke, listen: () => () => {}, fileServerToken: "t0k", fileServerUrl: "http://127.0.0.1:4711" };
    expect(native.available).toBe(true);
    expect(native.fileServerToken).toBe("t0k");
    expect(native.fileServerOrigin).toBe("http://127.0.0.1:4711");
    await expect(native.invoke("get_transcript", { id: "a" })).resolves.toEqual({ ok: 1 });
    await native.invoke("get_all_transcripts");
    await native.invoke("update_transcript_data", { rawJson: "[]" }, { jsonText: "rawJson" });
    expect(invoke.mock.calls).toEqual([
      ["get_transcript", { id: "a" }],
      ["get_all_transcripts"],
      ["update_transcript_data", { rawJson: "[]" }, { jsonText: "rawJson" }],
    ]);
  });

  it.each([
    ["a plain text", "Command nope not found", "Command nope not found"],
    ["an Error", new Error("Transcript not found"), "Transcript not found"],
    ["an object with a message", { message: "quota exceeded" }, "quota exceeded"],
    ["another value", 42, "42"],
  ])("turns a rejection with %s into plain text", async (_label, thrown, text) => {
    window.__QEB__ = { invoke: () => Promise.reject(thrown), listen: () => () => {} };
    const err = await shellNativeApi().invoke("x").catch((e: unknown) => e);
    expect(err).toBe(text);
  });

  it.each([
    ["a plain function", (stop: () => void) => stop],
    ["a promise of one", (stop: () => void) => Promise.resolve(stop)],
  ])("hands events over as {event, payload} and unsubscribes, whether the shell returns %s", async (_l, wrap) => {
    let deliver: ((e: { event: string; id: number; payload: unknown }) => void) | undefined;
    const stop = vi.fn();
    window.__QEB__ = {
      invoke: async () => null,
      listen: (_event, handler) => {
        deliver = handler as typeof deliver;
        return wrap(stop);
      },
    };
    const seen: unknown[] = [];
    const unlisten = await shellNativeApi().listen("qeb:job:progress", (e) => seen.push(e));
    deliver!({ event: "qeb:job:progress", id: 7, payload: { id: "j1", payload: { step: 1 } } });
    expect(seen).toEqual([{ event: "qeb:job:progress", payload: { id: "j1", payload: { step: 1 } } }]);
    unlisten();
    expect(stop).toHaveBeenCalledTimes(1);
  });
});

describe("a page that is going away", () => {
  afterEach(() => setPipelineInvoke(null));

  it("sends nothing after it was hidden for good, on the page's road or the pipeline's, and again once shown from the cache", async () => {
    const calls: string[] = [];
    window.__QEB__ = { invoke: async (n: string) => void calls.push(n), listen: () => () => {} };
    const api = shellNativeApi();
    // The pipeline's road is checked on its own: during a reload its shared state may already
    // hold the new page's bridge, so it must not lean on the bridge it finds there.
    const late: string[] = [];
    setPipelineInvoke(async (n) => void late.push(n));
    window.dispatchEvent(Object.assign(new Event("pagehide"), { persisted: false }));
    await expect(api.invoke("update_transcript_error", {})).rejects.toBe(PAGE_LEAVING);
    await expect(api.listen("qeb:job:progress", () => {})).rejects.toBe(PAGE_LEAVING);
    await expect(pipelineInvoke("update_transcript_status", { id: "t1", status: "ERROR" })).rejects.toBe(PAGE_LEAVING);
    window.dispatchEvent(new Event("pageshow"));
    await api.invoke("get_all_transcripts");
    await pipelineInvoke("get_transcript", { id: "t1" });
    expect([calls, late]).toEqual([["get_all_transcripts"], ["get_transcript"]]);
  });
});
