// The tools sheet's tabs and the rules of its fields, without React.

export type SidePanelTab = "session" | "channels" | "file" | "structure" | "textTools" | "telemetry" | "waveform" | "debug";

const TABS: Array<{ id: SidePanelTab; label: string; admin?: boolean }> = [
  { id: "session", label: "Session" },
  { id: "channels", label: "Audio" },
  { id: "file", label: "TRM" },
  { id: "structure", label: "Structure" },
  { id: "textTools", label: "Text cleanup" },
  { id: "telemetry", label: "Telemetry" },
  { id: "waveform", label: "Peaks (admin)", admin: true },
  { id: "debug", label: "Debug", admin: true },
];

export const visibleTabs = (admin: boolean) => TABS.filter((t) => admin || !t.admin);

/** The tab to show: an admin tab falls back to "session" once admin mode is off. */
export const effectiveTab = (tab: SidePanelTab, admin: boolean): SidePanelTab =>
  !admin && (tab === "waveform" || tab === "debug") ? "session" : tab;

/** The volume field while typing: empty is 100, a number is rounded, anything else ignored. */
export function volumeFieldInput(text: string, current: number): number {
  if (text.trim() === "") return 100;
  const n = Number(text);
  return Number.isFinite(n) ? Math.round(n) : current;
}

/** The volume field on leaving it: within 100–1000. */
export const volumeFieldCommit = (value: number) => (!Number.isFinite(value) || value < 100 ? 100 : Math.min(1000, value));
