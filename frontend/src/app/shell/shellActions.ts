// The frame's own keys: the settings and shortcuts overlay (OverlayProvider binds them).
import { defineActions } from "@/shared/actions";

export const shellActions = defineActions("app shell", [
  {
    id: "overlay.playback",
    label: "Open Playback Settings",
    description: "Open Playback Settings",
    keys: { label: "Cmd+,", combos: ["Mod+,"], scope: "global", allowWhileTyping: true },
    surfaces: ["shortcuts"],
  },
  // Never while typing: there it must stay a question mark.
  {
    id: "overlay.shortcuts",
    label: "Open Shortcuts",
    description: "Open Shortcuts",
    keys: { label: "Shift+?", combos: ["Shift+?", "Shift+/"], scope: "global" },
    surfaces: ["shortcuts"],
  },
]);
