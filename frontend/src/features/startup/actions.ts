// The start screen's key (Splash binds it); a transient screen, so the overlay does not list it.
import { defineActions } from "@/shared/actions";

export const startupActions = defineActions("startup", [
  {
    id: "startup.skip",
    label: "Skip the start screen",
    description: "Skip the start screen",
    keys: { label: "Escape", combos: ["Escape"], scope: "global", allowWhileTyping: true },
  },
]);
