import { errorText } from "@qeb/pipeline/errors";
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { createValueStore } from "@/shared/store/pageStores";
import { useDesktopApi } from "@/api/NativeContext";
import { useShortcut } from "@/shared/keyboard/keymap";
import { apiEndpointStoreFor, endpointSwitchNotice, isProductionBaseUrl, type EndpointNotice } from "./endpoint";

export const ENDPOINT_NOTICE_MS = 3500;

const BANNER_TITLE = "Kavri API endpoint (not production). Cmd/Ctrl+Shift+U to toggle.";
const BANNER_LOOK = "rounded-full border border-amber-400/50 bg-amber-500/20 px-3 py-0.5 font-mono text-[11px] text-amber-200";

// How many top bars show the banner in their own row; while one does, the floating banner (for
// the start screen and pages without the frame) stays away, so it never covers the bar's chips.
const bannerHosts = createValueStore(0);

/** The banner in a top bar's row: takes its own room (cut with "…" when the bar is narrow, the
 *  whole address on hover) and nothing while the address is the production one. */
export function ApiEndpointPill({ className = "" }: { className?: string }) {
  const api = useDesktopApi();
  const store = apiEndpointStoreFor(api);
  const url = useSyncExternalStore(store.subscribe, store.getSnapshot);
  useEffect(() => {
    bannerHosts.put(bannerHosts.getSnapshot() + 1);
    return () => bannerHosts.put(bannerHosts.getSnapshot() - 1);
  }, []);
  if (isProductionBaseUrl(url)) return null;
  return (
    <span data-testid="api-endpoint-banner" title={`${BANNER_TITLE}\n${url}`} className={`min-w-0 truncate ${BANNER_LOOK} ${className}`}>
      {`API: ${url}`}
    </span>
  );
}

/** The developer's cloud endpoint switch (Cmd/Ctrl+Shift+U), its banner while the address is not
 *  the production one (at the top centre, unless a top bar shows it in its row), and a short
 *  notice after each switch. Mounted outside the router, so it also works on the start screen. */
export function ApiEndpointBadge() {
  const api = useDesktopApi();
  const store = apiEndpointStoreFor(api);
  const url = useSyncExternalStore(store.subscribe, store.getSnapshot);
  const hosted = useSyncExternalStore(bannerHosts.subscribe, bannerHosts.getSnapshot) > 0;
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
            message: `Failed to switch API URL: ${errorText(err)}`,
          }),
      )
      .finally(() => {
        switching.current = false;
      });
  });

  return (
    <>
      {!hosted && !isProductionBaseUrl(url) && (
        <div
          data-testid="api-endpoint-banner"
          title={BANNER_TITLE}
          className={`pointer-events-none fixed top-2 left-1/2 z-[90] -translate-x-1/2 ${BANNER_LOOK}`}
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
