import { errorText } from "@qeb/pipeline/errors";
import { PAGE_LEAVING, pageIsLeaving } from "@qeb/pipeline/pageLeaving";
import type { Invoke, InvokeOptions, Listen, NativeApi, NativeEvent } from "./types";

/** The page-side object the desktop shell injects into the app's top frame. This module is the
 *  only place that knows its name and shape. */
interface ShellBridge {
  invoke(name: string, args?: unknown, options?: InvokeOptions): Promise<unknown>;
  listen(event: string, handler: (e: { event: string; payload: unknown }) => void): Promise<() => void> | (() => void);
  fileServerToken?: string;
  /** The file server's origin, e.g. "http://127.0.0.1:17620" (another port only in tests). */
  fileServerUrl?: string;
}

declare global {
  interface Window {
    __QEB__?: ShellBridge;
  }
}

/** Where the shell's local file server listens unless the shell says otherwise. */
export const DEFAULT_FILE_SERVER_ORIGIN = "http://127.0.0.1:17620";

export const BRIDGE_UNAVAILABLE = "The desktop bridge is not available (QEB-II runs only in its own window)";

// Shared with the pipeline's road to the native side: one latch for both (see pageLeaving.ts).
export { PAGE_LEAVING };

function shellBridge(): ShellBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__QEB__;
}

const invoke: Invoke = async (command, args, options) => {
  if (pageIsLeaving()) throw PAGE_LEAVING;
  const bridge = shellBridge();
  if (!bridge) throw BRIDGE_UNAVAILABLE;
  try {
    if (args === undefined) return await bridge.invoke(command);
    return await (options === undefined ? bridge.invoke(command, args) : bridge.invoke(command, args, options));
  } catch (err) {
    // Rejections always reach callers as plain text, whatever the shell threw.
    throw errorText(err);
  }
};

const listen: Listen = async <T,>(event: string, handler: (e: NativeEvent<T>) => void) => {
  if (pageIsLeaving()) throw PAGE_LEAVING;
  const bridge = shellBridge();
  if (!bridge) throw BRIDGE_UNAVAILABLE;
  const unlisten = await bridge.listen(event, (e) => handler({ event, payload: e.payload as T }));
  return unlisten;
};

/** The native side as the shell provides it. Looked up on every call, so a bridge injected after
 *  this module loads is still found. */
export function shellNativeApi(): NativeApi {
  return {
    invoke,
    listen,
    get fileServerToken() {
      return shellBridge()?.fileServerToken ?? "";
    },
    get fileServerOrigin() {
      return shellBridge()?.fileServerUrl ?? DEFAULT_FILE_SERVER_ORIGIN;
    },
    get available() {
      return shellBridge() !== undefined;
    },
  };
}
