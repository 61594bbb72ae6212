import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { AiUsagePanel } from "./AiUsagePanel";

const tiles = () => [...document.querySelectorAll("[data-ai-usage] .font-mono.text-sm")].map((el) => el.textContent);
const provenance = (over: Record<string, unknown> = {}) => ({
  kind: "recipe.provenance",
  value: {
    startedAt: "2024-03-14T09:05:00Z",
    executedRecipeId: "std",
    executedRecipeName: "Standard",
    customRecipe: false,
    sourceFiles: [{ path: "/a/one.trm", fileName: "one.trm" }],
    trmFileCount: 1,
    totalSourceFiles: 1,
    ...over,
  },
});

describe("AiUsagePanel", () => {
  it("an empty record shows placeholders and the three empty texts", () => {
    render(<AiUsagePanel transcript={{}} />);
    expect(tiles()).toEqual(["—", "—", "0.0s", "0"]);
    for (const text of ["No usage events yet.", "No step results.", "No `timingEventsJson` rows yet."]) expect(screen.getByText(text)).toBeTruthy();
    expect(document.querySelector("[data-provenance]")).toBeNull();
  });

  it("usage without costs lists its stages at zero; malformed steps are no rows", () => {
    render(<AiUsagePanel transcript={{ duration: 61.6, usageEvents: JSON.stringify([{ kind: "ASR" }, { kind: "LLM_COMPLETION" }]), stepResults: "{oops" }} />);
    expect(tiles().slice(0, 2)).toEqual(["62s", "—"]);
    expect([...document.querySelectorAll("[data-stage]")].map((el) => el.textContent)).toEqual(["audio-to-text$0.0000", "text-to-text$0.0000"]);
    expect(screen.getByText("No step results.")).toBeTruthy();
  });

  it("reads snake_case fields when camelCase ones are absent, and bars are relative to the slowest step", () => {
    const steps = [
      { stepId: "a", stepName: "Transcribe", success: true, executionTime: 4000 },
      { stepId: "b", stepName: "", success: false, executionTime: 1000 },
      { stepId: "c", stepName: "Tidy" },
    ];
    render(<AiUsagePanel transcript={{ stepResults: JSON.stringify(steps), usage_events: JSON.stringify([{ kind: "ASR", costUsd: 0.01234 }]) } as never} />);
    expect(tiles()[1]).toBe("$0.0123");
    expect(tiles()[2]).toBe("5.0s");
    const bars = [...document.querySelectorAll<HTMLElement>("[data-step] .h-1\\.5 > div")];
    expect(bars.map((b) => [b.style.width, b.className.includes("bg-red-500")])).toEqual([
      ["100%", false],
      ["25%", true],
      ["0%", false],
    ]);
    expect(screen.getByText("b")).toBeTruthy();
  });

  it("keeps the last valid provenance, lists 12 sources then the rest as a count, and only the last 40 events", () => {
    const files = Array.from({ length: 15 }, (_, i) => ({ path: `/a/f${i}.trm`, fileName: i === 0 ? "" : `f${i}.trm` }));
    const events = [
      provenance({ executedRecipeName: "Old" }),
      provenance({ sourceFiles: files, requestedRecipeId: "std" }),
      { kind: "recipe.provenance", value: { executedRecipeName: "broken" } },
      ...Array.from({ length: 47 }, (_, i) => ({ kind: "job", value: i })),
    ];
    render(<AiUsagePanel transcript={{ timingEventsJson: JSON.stringify(events) }} />);
    const box = document.querySelector("[data-provenance]")!;
    expect(box.textContent).toContain("Pipeline: Standard (std)");
    expect(box.textContent).not.toContain("Requested recipe id");
    expect([...box.querySelectorAll("li")].map((li) => li.textContent).slice(0, 1)).toEqual(["/a/f0.trm"]);
    expect(box.querySelectorAll("li")).toHaveLength(13);
    expect(screen.getByText("…and 3 more")).toBeTruthy();
    expect(tiles()[3]).toBe("50");
    expect(document.querySelectorAll("[data-timing-row]")).toHaveLength(40);
  });

  it("names a requested recipe that differs from the one that ran", () => {
    render(<AiUsagePanel transcript={{ timingEventsJson: JSON.stringify([provenance({ requestedRecipeId: "fast", customRecipe: true })]) }} />);
    expect(screen.getByText("Requested recipe id: fast")).toBeTruthy();
    expect(screen.getByText("custom")).toBeTruthy();
  });
});
