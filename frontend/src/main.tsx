// The program's actions are registered before anything binds a key or lists them.
import "@/app/actions";
import { StrictMode } from "react";
import { setPipelineInvoke } from "@qeb/pipeline/invoke";
import { createRoot } from "react-dom/client";
import "./index.css";
import { App } from "@/app/App";
import { LogProvider } from "@/features/debugConsole";
import { shellNativeApi } from "@/platform/bridge";
import { NativeProvider } from "@/api/NativeContext";
import { warmUpMediaEngine } from "@/services/mediaWarmup";

const native = shellNativeApi();
// The in-page pipeline reaches native commands through the same bridge.
setPipelineInvoke(native.invoke);

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <NativeProvider native={native}>
      <LogProvider>
        <App />
      </LogProvider>
    </NativeProvider>
  </StrictMode>,
);

void warmUpMediaEngine();
