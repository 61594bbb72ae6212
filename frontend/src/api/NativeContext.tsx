import { createContext, useContext, useMemo, type ReactNode } from "react";
import { createDesktopApi, type DesktopApi } from "./desktopApi";
import { appSchemeConverter, createFileUrlResolver, type FileUrlResolver } from "./fileUrls";
import type { NativeApi } from "@/platform/types";

interface NativeServices {
  native: NativeApi;
  api: DesktopApi;
  files: FileUrlResolver;
}

const NativeContext = createContext<NativeServices | null>(null);

/** The scheme the page is served from when it is the app's own (not a web or dev-server page). */
export function pageAppScheme(): string | undefined {
  if (typeof window === "undefined") return undefined;
  const scheme = window.location.protocol.replace(/:$/, "");
  return ["http", "https", "file", "about", "blob", "data", ""].includes(scheme) ? undefined : scheme;
}

export function NativeProvider({ native, children }: { native: NativeApi; children: ReactNode }) {
  const value = useMemo<NativeServices>(() => {
    const appScheme = pageAppScheme();
    return {
      native,
      api: createDesktopApi({ invoke: native.invoke, listen: native.listen }),
      files: createFileUrlResolver({
        get fileServerToken() {
          return native.fileServerToken;
        },
        get fileServerOrigin() {
          return native.fileServerOrigin;
        },
        appScheme,
        convertFileSrc: appSchemeConverter(appScheme),
      }),
    };
  }, [native]);
  return <NativeContext.Provider value={value}>{children}</NativeContext.Provider>;
}

function useServices(): NativeServices {
  const services = useContext(NativeContext);
  if (!services) throw new Error("useNative must be used within NativeProvider");
  return services;
}

export const useNative = (): NativeApi => useServices().native;
export const useDesktopApi = (): DesktopApi => useServices().api;
export const useFileUrls = (): FileUrlResolver => useServices().files;
/** The command wrappers when a provider is mounted, else null (for hooks that also take them as an argument). */
export const useOptionalDesktopApi = (): DesktopApi | null => useContext(NativeContext)?.api ?? null;
/** The native side when a provider is mounted, else null (for providers that also work alone). */
export const useOptionalNative = (): NativeApi | null => useContext(NativeContext)?.native ?? null;
