// The debug console's key (DebugConsole binds it).
import { defineActions } from "@/shared/actions";

export const debugConsoleActions = defineActions("debugConsole", [
  {
    id: "debugConsole.toggle",
    label: "Toggle Debug Console",
    description: "Toggle Debug Console",
    keys: { label: "Cmd+D", combos: ["Mod+d"], scope: "global", allowWhileTyping: true },
    surfaces: ["shortcuts"],
  },
]);
