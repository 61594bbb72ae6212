import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { useDesktopApi } from "@/api/NativeContext";
import { useShortcut } from "@/shared/keyboard/keymap";
import { apiEndpointStoreFor, endpointSwitchNotice, isProductionBaseUrl, type EndpointNotice } from "./endpoint";

export const ENDPOINT_NOTICE_MS = 3500;

/** The developer's cloud endpoint switch (Cmd/Ctrl+Shift+U), its banner while the address is not
 *  the production one, and a short notice after each switch. Mounted outside the router, so it
 *  also works on the start screen. */
export function ApiEndpointBadge() {
  const api = useDesktopApi();
  const store = apiEndpointStoreFor(api);
  const url = useSyncExternalStore(store.subscribe, store.getSnapshot);
  const [notice, setNotice] = useState<EndpointNotice | null>(null);
  const switching = useRef(false);

  useEffect(() => {
    void store.refreshApiEndpoint();
  }, [store]);

  useEffect(() => {
    if (!notice) return;
    const t = setTimeout(() => setNotice(null), ENDPOINT_NOTICE_MS);
    return () => clearTimeout(t);
  }, [notice]);

  useShortcut("cloud.endpointSwitch", () => {
    if (switching.current) return;
    switching.current = true;
    store
      .toggleApiEndpoint()
      .then(
        (result) => setNotice(endpointSwitchNotice(result)),
        (err: unknown) =>
          setNotice({
            variant: "warn",
            message: `Failed to switch API URL: ${err instanceof Error ? err.message : String(err)}`,
          }),
      )
      .finally(() => {
        switching.current = false;
      });
  });

  return (
    <>
      {!isProductionBaseUrl(url) && (
        <div
          data-testid="api-endpoint-banner"
          title="Kavri API endpoint (not production). Cmd/Ctrl+Shift+U to toggle."
          className="pointer-events-none fixed top-2 left-1/2 z-[90] -translate-x-1/2 rounded-full border border-amber-400/50 bg-amber-500/20 px-3 py-0.5 font-mono text-[11px] text-amber-200"
        >
          {`API: ${url}`}
        </div>
      )}
      {notice && (
        <div
          role="status"
          className={`pointer-events-none fixed bottom-20 left-1/2 z-[90] w-max max-w-[28rem] -translate-x-1/2 rounded-md border px-3 py-2 text-sm shadow-lg ${
            notice.variant === "warn"
              ? "border-amber-400/60 bg-amber-500/90 text-black"
              : "border-indigo-400/60 bg-slate-800 text-slate-100"
          }`}
        >
          {notice.message}
        </div>
      )}
    </>
  );
}
