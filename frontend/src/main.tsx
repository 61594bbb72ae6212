import { StrictMode } from "react";
import { setPipelineInvoke } from "@qeb/pipeline/invoke";
import { createRoot } from "react-dom/client";
import "./index.css";
import { App } from "./app/App";
import { LogProvider } from "./app/logs/LogProvider";
import { shellNativeApi } from "./lib/native/bridge";
import { NativeProvider } from "./lib/native/NativeContext";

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
