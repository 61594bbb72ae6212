import { useOverlay, type OverlayTab } from "./OverlayProvider";

export const SHORTCUTS: ReadonlyArray<readonly [key: string, description: string]> = [
  ["Space", "Play/Pause"],
  ["J/K/L", "Back 1s / Pause / Play"],
  ["←/→", "Seek ±2s (Shift=±5s, Alt=±0.5s)"],
  ["↑/↓", "Previous/Next word"],
  ["Home/End", "Start/End"],
  ["Cmd+,", "Open Playback Settings"],
  ["Shift+?", "Open Shortcuts"],
  ["Cmd+D", "Toggle Debug Console"],
  ["Cmd+Shift+U", "Switch the cloud API between the production service and the local development server (port 3000)"],
];

const TABS: ReadonlyArray<readonly [OverlayTab, string]> = [
  ["shortcuts", "Shortcuts"],
  ["playback", "Playback"],
  ["profile", "Profile"],
];

export function ShortcutsOverlay() {
  const { isOpen, activeTab, setTab, close } = useOverlay();
  if (!isOpen) return null;
  return (
    <div className="fixed inset-0 z-[100] flex items-center justify-center">
      <div data-testid="overlay-backdrop" className="absolute inset-0 bg-black/50 backdrop-blur-sm" onClick={close} />
      <div
        role="dialog"
        aria-modal="true"
        aria-label="Settings and shortcuts"
        className="relative w-full max-w-3xl rounded-lg border border-white/10 bg-gray-800 shadow-xl"
      >
        <div className="flex items-center gap-2 border-b border-white/10 px-4 py-3">
          {TABS.map(([tab, label]) => (
            <button
              key={tab}
              type="button"
              aria-pressed={activeTab === tab}
              onClick={() => setTab(tab)}
              className={`rounded px-3 py-1 text-sm ${
                activeTab === tab ? "bg-blue-600 text-white" : "bg-gray-700 text-gray-300 hover:bg-gray-600"
              }`}
            >
              {label}
            </button>
          ))}
          <button
            type="button"
            onClick={close}
            className="ml-auto rounded bg-gray-700 px-3 py-1 text-sm text-gray-200 hover:bg-gray-600"
          >
            Close
          </button>
        </div>
        <div className="max-h-[70vh] overflow-y-auto px-4 py-4 text-sm">
          {activeTab === "shortcuts" && (
            <>
              <h2 className="mb-3 text-lg font-semibold">Keyboard Shortcuts</h2>
              <ul className="grid grid-cols-1 gap-x-6 gap-y-1 md:grid-cols-2">
                {SHORTCUTS.map(([key, description]) => (
                  <li key={key}>
                    <strong>{key}</strong> – {description}
                  </li>
                ))}
              </ul>
            </>
          )}
          {activeTab === "playback" && (
            <>
              <h2 className="mb-3 text-lg font-semibold">Playback Settings</h2>
              <p className="text-gray-400">(Future) Default seek steps, autoplay on seek, speed presets.</p>
            </>
          )}
          {activeTab === "profile" && (
            <>
              <h2 className="mb-3 text-lg font-semibold">Profile</h2>
              <p className="text-gray-400">(Future) User info, preferences.</p>
            </>
          )}
        </div>
      </div>
    </div>
  );
}
