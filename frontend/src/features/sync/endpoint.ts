// Which cloud address the native commands use, as the page knows it, and the developer's switch
// between the production service and a local development server. The native side decides: an
// environment override wins over the stored address, and the switch then reports itself locked.

import type { DesktopApi } from "@/api/desktopApi";

/** The production service; the same value as the native default (src/sync/CMakeLists.txt). */
export const KAVRI_PRODUCTION_BASE_URL = "https://kavri.app";
export const KAVRI_LOCAL_BASE_URL = "http://localhost:3000";
const LOCAL_FORMS = new Set([KAVRI_LOCAL_BASE_URL, "http://127.0.0.1:3000"]);

export const KAVRI_PRODUCTION_HOST = new URL(KAVRI_PRODUCTION_BASE_URL).host;

export const normalizeBaseUrl = (url: string): string => url.trim().replace(/\/$/, "");
export const isProductionBaseUrl = (url: string): boolean =>
  normalizeBaseUrl(url) === normalizeBaseUrl(KAVRI_PRODUCTION_BASE_URL);

export interface EndpointSwitchResult {
  url: string;
  target: "production" | "local";
  envLocked: boolean;
}

export interface EndpointNotice {
  variant: "warn" | "info";
  message: string;
}

export function endpointSwitchNotice(result: EndpointSwitchResult): EndpointNotice {
  if (result.envLocked) return { variant: "warn", message: `API URL locked by KAVRI_BASE_URL env var (${result.url})` };
  if (result.target === "local") return { variant: "info", message: `Kavri API → ${KAVRI_LOCAL_BASE_URL}` };
  return { variant: "info", message: `Kavri API → ${KAVRI_PRODUCTION_BASE_URL}` };
}

type EndpointApi = Pick<DesktopApi, "kavriGetBaseUrl" | "kavriSetBaseUrl">;

export function createApiEndpointStore(api: EndpointApi) {
  let value = KAVRI_PRODUCTION_BASE_URL;
  const listeners = new Set<() => void>();
  const put = (next: string) => {
    value = next;
    for (const l of [...listeners]) l();
  };

  return {
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    getSnapshot: (): string => value,
    async refreshApiEndpoint(): Promise<string> {
      let next = KAVRI_PRODUCTION_BASE_URL;
      try {
        next = normalizeBaseUrl(await api.kavriGetBaseUrl());
      } catch {
        // Unknown: the banner stays hidden rather than showing a guess.
      }
      put(next);
      return next;
    },
    async toggleApiEndpoint(): Promise<EndpointSwitchResult> {
      const before = normalizeBaseUrl(await api.kavriGetBaseUrl());
      const isLocal = !isProductionBaseUrl(before) && LOCAL_FORMS.has(before);
      await api.kavriSetBaseUrl(isLocal ? "" : KAVRI_LOCAL_BASE_URL);
      const after = normalizeBaseUrl(await api.kavriGetBaseUrl());
      put(after);
      return { url: after, target: isProductionBaseUrl(after) ? "production" : "local", envLocked: after === before };
    },
  };
}

export type ApiEndpointStore = ReturnType<typeof createApiEndpointStore>;

const perApi = new WeakMap<object, ApiEndpointStore>();

export function apiEndpointStoreFor(api: DesktopApi): ApiEndpointStore {
  let store = perApi.get(api);
  if (!store) {
    store = createApiEndpointStore(api);
    perApi.set(api, store);
  }
  return store;
}
