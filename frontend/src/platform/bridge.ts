import type { Invoke, Listen, NativeApi, NativeEvent } from "./types";

/** The page-side object the desktop shell injects into the app's top frame. This module is the
 *  only place that knows its name and shape. */
interface ShellBridge {
  invoke(name: string, args?: unknown): Promise<unknown>;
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

export const PAGE_LEAVING = "The page is being reloaded or closed; the command was not sent";

// While a reload is under way the old page's code still runs for a moment, and `window` already
// answers with the new page's globals, bridge included: a dying page's late writes (a run failing
// because its page went away) would land in the store as if the new page sent them. Nothing is
// sent once this page has been hidden for good.
let leaving = false;
if (typeof window !== "undefined") {
  window.addEventListener("pagehide", (e) => {
    if (!e.persisted) leaving = true;
  });
  window.addEventListener("pageshow", () => {
    leaving = false;
  });
}

function shellBridge(): ShellBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__QEB__;
}

/** Rejections always reach callers as plain text, whatever the shell threw. */
function asText(err: unknown): string {
  if (typeof err === "string") return err;
  if (err instanceof Error) return err.message;
  return String(err);
}

const invoke: Invoke = async (command, args) => {
  if (leaving) throw PAGE_LEAVING;
  const bridge = shellBridge();
  if (!bridge) throw BRIDGE_UNAVAILABLE;
  try {
    return await (args === undefined ? bridge.invoke(command) : bridge.invoke(command, args));
  } catch (err) {
    throw asText(err);
  }
};

const listen: Listen = async <T,>(event: string, handler: (e: NativeEvent<T>) => void) => {
  if (leaving) throw PAGE_LEAVING;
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
