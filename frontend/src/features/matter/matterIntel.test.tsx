import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { setPipelineInvoke } from "@qeb/pipeline/invoke";
import { deferred } from "@qeb/pipeline/testing";
import { useEffect } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { NativeProvider } from "@/api/NativeContext";
import type { Transcript } from "@/api/records";
import { syncStatusStore } from "@/shared/store/pageStores";
import { createLlmBackend, transcriptRecord, type LlmBackendOptions } from "@/test/llmFakes";
import { MatterIntelDrawer } from "./MatterIntelDrawer";
import { MatterIntelProvider, NOT_ENOUGH_TEXT, useMatterIntel, type MatterIntelValue } from "./MatterIntelProvider";
import { describeSyncSummary, formatSyncTime } from "./syncText";

const FACTS = JSON.stringify({
  court: "District Court of Queensland",
  judge: "Smith J",
  matter: "R v Lee",
  prosecutor: null,
  defence: "Mr Patel",
  names: ["Ann Lee", "Bob Ray"],
  locations: ["Brisbane"],
});

const text = (n: number) => "word ".repeat(Math.ceil(n / 5)).slice(0, n);

function answerBy(summary: () => string | Promise<string>, facts: () => string | Promise<string> = () => FACTS) {
  return (systemPrompt: string) => (systemPrompt.includes("Summarise") ? summary() : facts());
}

let latest: MatterIntelValue;
function Probe() {
  const value = useMatterIntel();
  useEffect(() => {
    latest = value;
  });
  latest = value;
  return null;
}

function mount(t: Transcript, options: LlmBackendOptions = {}) {
  const backend = createLlmBackend({ ...options, rows: [t as unknown as Transcript & { id: string } & Record<string, unknown>] });
  setPipelineInvoke(backend.native.invoke);
  const requestCloudSync = vi.fn();
  const ui = (tr: Transcript) => (
    <NativeProvider native={backend.native}>
      <MatterIntelProvider transcript={tr} requestCloudSync={requestCloudSync}>
        <Probe />
        <MatterIntelDrawer />
      </MatterIntelProvider>
    </NativeProvider>
  );
  const view = render(ui(t));
  return { backend, requestCloudSync, rerender: (tr: Transcript) => view.rerender(ui(tr)) };
}

const llmCalls = (b: ReturnType<typeof createLlmBackend>) => b.callsOf("run_replicate_llm").length;
const settle = () => waitFor(() => expect(latest.analysisPhase).not.toMatch(/summary|saving/));

afterEach(() => {
  setPipelineInvoke(null);
  syncStatusStore.update({ syncing: false, label: "", lastSummary: null });
  vi.restoreAllMocks();
});

describe("the matter provider", () => {
  it("throws outside a provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Probe />)).toThrow("useMatterIntel must be used within MatterIntelProvider");
  });

  it("analyses a transcript with enough text by itself, stores the facts and books both calls", async () => {
    const t = transcriptRecord({ id: "t1", fullText: text(200), caseMetadata: "Known Speakers: Zed" });
    const { backend, requestCloudSync } = mount(t, { answer: answerBy(() => "  A bail hearing.\n") });
    await waitFor(() => expect(latest.analysisPhase).toBe("done"));
    const meta = backend.metadata("t1");
    expect(meta).toMatchObject({
      court: "District Court of Queensland",
      judge: "Smith J",
      matter: "R v Lee",
      defence: "Mr Patel",
      knownSpeakers: ["Zed", "Ann Lee", "Bob Ray"],
      locations: ["Brisbane"],
      aiMatterIntel: { summary: "A bail hearing.", sourceWordCount: 40, courtSuggested: "District Court of Queensland" },
    });
    expect(meta).not.toHaveProperty("prosecutor");
    expect(backend.row("t1")!.caseTitle).toBe("R v Lee");
    expect(requestCloudSync).toHaveBeenCalledWith({ debounceMs: 4000, force: true });
    expect(backend.usageRows("t1").map((r) => r.stepIdSnapshot).sort()).toEqual(["matter-intel-entities", "matter-intel-summary"]);
    expect(llmCalls(backend)).toBe(2);
  });

  it("keeps the summary when the facts answer is prose, and runs only once by itself while the summary keeps failing", async () => {
    const t = transcriptRecord({ id: "t1", fullText: text(300) });
    const { backend } = mount(t, {
      answer: answerBy(
        () => Promise.reject("LLM prediction failed: Unknown error"),
        () => "The parties are unclear.",
      ),
    });
    await waitFor(() => expect(backend.metadata("t1").aiMatterIntel).toBeDefined());
    await settle();
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(llmCalls(backend)).toBe(2);
    const ai = backend.metadata("t1").aiMatterIntel as Record<string, string>;
    expect(ai.summaryError).toBe("LLM prediction failed: Unknown error");
    expect(ai.entitiesError).toMatch(/JSON|Unexpected/);
    expect(screen.getByTestId("matter-call-errors").textContent).toMatch(/^Summary: LLM prediction failed: Unknown error · Entities: /);
  });

  it.each([
    [100, null],
    [79, NOT_ENOUGH_TEXT],
  ])("with %d characters nothing runs by itself, and Re-analyse shows %j", async (n, error) => {
    const { backend } = mount(transcriptRecord({ id: "t1", fullText: text(n) }), { answer: answerBy(() => "S") });
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(llmCalls(backend)).toBe(0);
    await act(() => latest.runAnalysis(true));
    expect(latest.analysisError).toBe(error);
    expect(llmCalls(backend)).toBe(error ? 0 : 2);
    if (error) expect(latest.analysisPhase).toBe("idle");
  });

  it("keeps an edit made while the model calls run, and stores the edits in order", async () => {
    const hold = deferred<string>();
    const t = transcriptRecord({ id: "t1", fullText: text(200), caseTitle: "R v Case" });
    const { backend } = mount(t, { answer: answerBy(() => hold.promise) });
    await waitFor(() => expect(latest.analysisPhase).toBe("summary"));
    await act(() => latest.setJudge("  Her Honour Judge Kay "));
    await act(() => latest.setCourt("Local Court"));
    hold.resolve("Summary.");
    await waitFor(() => expect(latest.analysisPhase).toBe("done"));
    const meta = backend.metadata("t1");
    expect(meta).toMatchObject({ judge: "Her Honour Judge Kay", court: "Local Court", aiMatterIntel: { summary: "Summary." } });
    expect(meta).not.toHaveProperty("matter");
    expect(backend.row("t1")!.caseTitle).toBe("R v Case");
    const writes = backend.callsOf("update_transcript_case_metadata").map((c) => JSON.parse(String(c.args!.caseMetadata)));
    expect(writes.map((w) => [w.judge ?? null, w.court ?? null, !!w.aiMatterIntel])).toEqual([
      ["Her Honour Judge Kay", null, false],
      ["Her Honour Judge Kay", "Local Court", false],
      ["Her Honour Judge Kay", "Local Court", true],
    ]);
  });

  it("shows the stored title after an edit although the page's copy of the transcript is older", async () => {
    // The page never re-reads its transcript; only the row holds the new title.
    const t = transcriptRecord({ id: "t1", fullText: text(200), caseTitle: "R v Old", caseMetadata: '{"matter":"R v Old"}' });
    const { backend, rerender } = mount(t, { answer: answerBy(() => "S.") });
    await settle();
    await act(() => latest.setMatter("  R v New "));
    expect(backend.row("t1")!.caseTitle).toBe("R v New");
    expect(latest.fields.matter).toBe("R v New");
    rerender({ ...t });
    expect(latest.fields.matter).toBe("R v New");
    // A new analysis sees the stored title and leaves it alone.
    await act(() => latest.runAnalysis(true));
    await settle();
    expect(backend.row("t1")!.caseTitle).toBe("R v New");
    expect(latest.fields.matter).toBe("R v New");
  });

  it("an analysis after the title was cleared in the drawer fills it from its facts", async () => {
    const t = transcriptRecord({ id: "t1", fullText: text(200), caseTitle: "R v Old" });
    const { backend } = mount(t, { answer: answerBy(() => "S.") });
    await settle();
    expect(backend.row("t1")!.caseTitle).toBe("R v Old");
    await act(() => latest.setMatter(""));
    expect(latest.fields.matter).toBe("");
    await act(() => latest.runAnalysis(true));
    await settle();
    expect(backend.row("t1")!.caseTitle).toBe("R v Lee");
    expect(latest.fields.matter).toBe("R v Lee");
  });

  it("blanking the matter removes the key and clears the case title", async () => {
    const t = transcriptRecord({ id: "t1", caseTitle: "R v Old", caseMetadata: '{"matter":"R v Old","x":1}' });
    const { backend } = mount(t);
    await act(() => latest.setMatter("   "));
    expect(backend.metadata("t1")).toEqual({ x: 1 });
    expect(backend.callsOf("update_transcript_review_metadata").at(-1)!.args).toEqual({ id: "t1", caseTitle: null });
  });
});

describe("the matter drawer", () => {
  it.each([
    [{ accepted: { transcripts: 1 } }, "Accepted 1 transcript"],
    [{ accepted: { transcripts: 3 } }, "Accepted 3 transcripts"],
    [{ accepted: {}, skipped: true }, "Skipped: no changes"],
    [{ accepted: {}, skipped: true, reason: "offline" }, "Skipped: offline"],
    [{ accepted: {} }, "Sync completed"],
    [null, "No cloud sync summary yet"],
  ])("describes %j as %s", (summary, line) => {
    const lastSummary = summary && { at: "", errors: [], billing: null, ...summary };
    expect(describeSyncSummary({ lastSummary })).toBe(line);
  });

  it.each([
    [undefined, "Not synced yet"],
    ["garbage", "Last sync time unknown"],
  ])("sync time %j reads %s", (at, line) => expect(formatSyncTime(at)).toBe(line));

  it("shows sync issues in amber, the first six known speakers, and renders answers as text", async () => {
    syncStatusStore.update({
      lastSummary: { at: "2024-05-01T10:00:00Z", accepted: {}, billing: null, errors: [{ path: "a", message: "x" }, { path: "b", message: "y" }] },
    });
    const speakers = ["A", "B", "C", "D", "E", "F", "G"];
    const ai = { generatedAt: "2024-05-01T10:00:00Z", sourceTextHash: "h", sourceWordCount: 1, summary: "<b>bold</b>\nline two", names: ["N"] };
    mount(transcriptRecord({ id: "t1", caseMetadata: JSON.stringify({ knownSpeakers: speakers, aiMatterIntel: ai }) }));
    expect(screen.getByTestId("matter-sync-time").textContent).toBe("2 sync issue(s)");
    expect(screen.getByTestId("matter-sync-status").className).toContain("amber");
    const line = screen.getByText(/^Known speakers:/);
    expect(line.textContent).toBe("Known speakers: A, B, C, D, E, F…");
    expect(line.getAttribute("title")).toBe(speakers.join(", "));
    expect(screen.getByTestId("matter-summary").textContent).toBe("<b>bold</b>\nline two");
    expect(screen.getByTestId("matter-summary").querySelector("b")).toBeNull();
  });

  it("links the search for the facts, for the system browser, and is disabled without them", async () => {
    const { rerender } = mount(transcriptRecord({ id: "t1" }));
    const button = screen.getByRole("button", { name: "Research search", hidden: true }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    rerender(transcriptRecord({ id: "t1", caseMetadata: '{"judge":"Smith J & Co"}' }));
    const link = screen.getByRole("link", { name: "Research search", hidden: true });
    expect(link.getAttribute("href")).toBe("https://www.google.com/search?q=Smith%20J%20%26%20Co");
    expect(link.getAttribute("target")).toBe("_blank");
    expect(link.getAttribute("rel")).toBe("noopener noreferrer");
  });

  it("offers a suggestion only when it differs, and stores it at once", async () => {
    const ai = { generatedAt: "x", sourceTextHash: "h", sourceWordCount: 1, judgeSuggested: "Smith J", courtSuggested: "Local Court" };
    const { backend } = mount(transcriptRecord({ id: "t1", caseMetadata: JSON.stringify({ judge: "Smith J", aiMatterIntel: ai }) }));
    expect(screen.getAllByRole("button", { name: "Use suggested", hidden: true })).toHaveLength(1);
    expect(screen.getAllByText(/^Suggested: /)).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "Use suggested", hidden: true }));
    await waitFor(() => expect(backend.metadata("t1").court).toBe("Local Court"));
  });

  it("keeps a half-typed value while a new one arrives, and saves on Enter", async () => {
    const { backend, rerender } = mount(transcriptRecord({ id: "t1", caseMetadata: '{"court":"Old"}' }));
    const input = screen.getByLabelText("Court") as HTMLInputElement;
    input.focus();
    fireEvent.change(input, { target: { value: "Typed" } });
    rerender(transcriptRecord({ id: "t1", caseMetadata: '{"court":"From elsewhere"}' }));
    expect(input.value).toBe("Typed");
    fireEvent.keyDown(input, { key: "Enter" });
    await waitFor(() => expect(backend.metadata("t1").court).toBe("Typed"));
  });
});
