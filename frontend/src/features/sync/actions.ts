// The cloud endpoint switch's key (ApiEndpointBadge binds it).
import { defineActions } from "@/shared/actions";

export const syncActions = defineActions("sync", [
  {
    id: "cloud.endpointSwitch",
    label: "Switch cloud API endpoint",
    description: "Switch the cloud API between the production service and the local development server (port 3000)",
    keys: { label: "Cmd+Shift+U", combos: ["Mod+Shift+u"], scope: "global" },
    surfaces: ["shortcuts"],
  },
]);
