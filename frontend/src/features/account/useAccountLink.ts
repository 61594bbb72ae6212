import { errorText } from "@qeb/pipeline/errors";
import { useCallback, useEffect, useRef, useState } from "react";
import { useDesktopApi } from "@/api/NativeContext";
import type { KavriAccountStatus, KavriLinkResponse } from "@/api/records";
import { apiEndpointStoreFor, isProductionBaseUrl, useCloudSync } from "@/features/sync";

export const KAVRI_LINK_POLL_INTERVAL_MS = 2500;
export const EXPIRED_TEXT = "The pairing code expired. Please try again.";
export const CONSUMED_TEXT = "Code already used. Please try again.";

export type AccountLinkState =
  | { kind: "checking" }
  | { kind: "disconnected" }
  | ({ kind: "linking" } & KavriLinkResponse)
  | { kind: "connected"; status: KavriAccountStatus }
  | { kind: "error"; message: string };

interface PlatformNavigator {
  userAgentData?: { platform?: string };
  platform?: string;
}

export function deviceName(nav: PlatformNavigator = navigator as PlatformNavigator): string {
  const platform = nav.userAgentData?.platform || nav.platform || "";
  return `Qeb on ${platform.trim() || "Desktop"}`;
}

/** The account page's state: the status check on open, device linking with its polling, cancel,
 *  disconnect and retry. The key goes from the poll reply straight to the secret store. */
export function useAccountLink() {
  const api = useDesktopApi();
  const cloud = useCloudSync();
  const [state, setState] = useState<AccountLinkState>({ kind: "checking" });
  const live = useRef(true);
  // Every stop of the polling starts a new session; replies of an older one are ignored, so a
  // late answer can never undo a link, a cancel or a page change.
  const session = useRef(0);
  const timer = useRef<ReturnType<typeof setInterval> | null>(null);

  const put = useCallback((next: AccountLinkState) => {
    if (live.current) setState(next);
  }, []);

  const stopPolling = useCallback(() => {
    if (timer.current !== null) clearInterval(timer.current);
    timer.current = null;
    session.current += 1;
  }, []);

  const refreshAccountStatus = useCallback(async () => {
    try {
      put({ kind: "connected", status: (await api.kavriGetStatus()) ?? {} });
    } catch (err) {
      const message = errorText(err);
      if (message === "unauthorized") {
        // A revoked device: forget the key and offer to connect again.
        await api.kavriClearApiKey().catch(() => {});
        put({ kind: "disconnected" });
      } else if (message === "not_connected") {
        put({ kind: "disconnected" });
      } else {
        put({ kind: "error", message });
      }
    }
  }, [api, put]);

  useEffect(() => {
    live.current = true;
    void (async () => {
      try {
        const [hasKey, base] = await Promise.all([cloud.hasKavriApiKey(), api.kavriGetBaseUrl()]);
        if (!isProductionBaseUrl(base)) await api.kavriSetBaseUrl("");
        // Read again: an environment override keeps its own address, and a failure names it.
        await apiEndpointStoreFor(api).refreshApiEndpoint();
        if (hasKey) await refreshAccountStatus();
        else put({ kind: "disconnected" });
      } catch (err) {
        put({ kind: "error", message: errorText(err) });
      }
    })();
    return () => {
      live.current = false;
      stopPolling();
    };
  }, [api, cloud, put, refreshAccountStatus, stopPolling]);

  const connect = useCallback(async () => {
    stopPolling();
    put({ kind: "checking" });
    let link: KavriLinkResponse;
    try {
      link = await api.kavriLinkDevice(deviceName());
    } catch (err) {
      put({ kind: "error", message: errorText(err) });
      return;
    }
    if (!live.current) return;
    const mine = ++session.current;
    const current = () => live.current && session.current === mine;
    let inFlight = false;
    put({ kind: "linking", code: link.code, pollUrl: link.pollUrl, expiresAt: link.expiresAt });

    const pollOnce = async () => {
      // One poll at a time: a slow service is never asked faster than it answers.
      if (inFlight || !current()) return;
      inFlight = true;
      try {
        const poll = await api.kavriPollLink(link.pollUrl);
        if (!current()) return;
        if (poll?.status === "approved" && typeof poll.apiKey === "string" && poll.apiKey !== "") {
          stopPolling();
          try {
            await api.kavriStoreApiKey(poll.apiKey);
          } catch (err) {
            put({ kind: "error", message: errorText(err) });
            return;
          }
          await refreshAccountStatus();
          cloud.cancelCloudSyncRequest();
          cloud.runCloudSync(true).catch(() => {});
        } else if (poll?.status === "expired") {
          stopPolling();
          put({ kind: "error", message: EXPIRED_TEXT });
        } else if (poll?.status === "consumed") {
          stopPolling();
          put({ kind: "error", message: CONSUMED_TEXT });
        }
      } catch (err) {
        // A failure that arrives after a cancel or a page change is old news.
        if (current()) {
          stopPolling();
          put({ kind: "error", message: errorText(err) });
        }
      } finally {
        inFlight = false;
      }
    };
    timer.current = setInterval(() => void pollOnce(), KAVRI_LINK_POLL_INTERVAL_MS);
  }, [api, cloud, put, refreshAccountStatus, stopPolling]);

  const cancel = useCallback(() => {
    stopPolling();
    put({ kind: "disconnected" });
  }, [put, stopPolling]);

  const disconnect = useCallback(async () => {
    stopPolling();
    try {
      await api.kavriClearApiKey();
      cloud.setAdminModeAllowed(false);
      put({ kind: "disconnected" });
    } catch (err) {
      put({ kind: "error", message: errorText(err) });
    }
  }, [api, cloud, put, stopPolling]);

  const retry = useCallback(() => put({ kind: "disconnected" }), [put]);

  return { state, connect, cancel, disconnect, retry };
}
