import { Loader2 } from "lucide-react";
import { useEffect, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { useDesktopApi } from "@/api/NativeContext";
import { SettingsLayout } from "@/features/settings";
import { KAVRI_PRODUCTION_BASE_URL, KAVRI_PRODUCTION_HOST, apiEndpointStoreFor } from "@/features/sync";
import { copyText } from "@/shared/lib/copyText";
import { useAccountLink } from "./useAccountLink";

const PILL_COLOURS: Record<string, { dot: string; text: string }> = {
  green: { dot: "bg-emerald-400", text: "text-emerald-300 border-emerald-500/40" },
  amber: { dot: "bg-amber-400 animate-pulse", text: "text-amber-300 border-amber-500/40" },
  red: { dot: "bg-red-400", text: "text-red-300 border-red-500/40" },
  slate: { dot: "bg-slate-400", text: "text-slate-300 border-slate-500/40" },
};

export function StatusPill({ label, color }: { label: string; color: string }) {
  const c = PILL_COLOURS[color] ?? PILL_COLOURS.slate!;
  return (
    <span className={`inline-flex items-center gap-1.5 rounded-full border px-2 py-0.5 text-xs ${c.text}`}>
      <span className={`h-1.5 w-1.5 rounded-full ${c.dot}`} />
      {label}
    </span>
  );
}

const COPIED_MS = 2000;

export function LinkCodeButton({ code }: { code: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  return (
    <button
      type="button"
      title="Click to copy"
      onClick={() =>
        void copyText(code).then(
          () => {
            setCopied(true);
            if (timer.current) clearTimeout(timer.current);
            timer.current = setTimeout(() => setCopied(false), COPIED_MS);
          },
          () => {},
        )
      }
      className="group flex items-center gap-3 rounded-md border border-white/15 bg-black/30 px-4 py-2 hover:border-white/30"
    >
      <span className="font-mono text-2xl tracking-[0.3em] text-white">{code}</span>
      <span className={`text-xs ${copied ? "text-emerald-300" : "text-white/40 opacity-0 group-hover:opacity-100"}`}>
        {copied ? "Copied!" : "Copy"}
      </span>
    </button>
  );
}

/** A link to the cloud service, opened by the system browser rather than inside the app. */
function ServiceLink({ path = "", className, children }: { path?: string; className?: string; children: ReactNode }) {
  const api = useDesktopApi();
  const url = `${KAVRI_PRODUCTION_BASE_URL}${path}`;
  return (
    <a
      href={url}
      target="_blank"
      rel="noreferrer"
      onClick={(e) => {
        e.preventDefault();
        api.kavriOpenBrowser(url).catch((err: unknown) => console.warn("Could not open the browser", err));
      }}
      className={className ?? "text-sky-300 underline-offset-2 hover:underline"}
    >
      {children}
    </a>
  );
}

const hourMinute = (iso: string) => {
  const d = new Date(iso);
  return Number.isNaN(d.getTime()) ? iso : d.toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" });
};

/** A failure that never reached the service: the native side's "Network error: ..." texts. */
export const isNetworkFailure = (message: string) => /^network error\b/i.test(message.trim());

export function AccountPage() {
  const { state, connect, cancel, disconnect, retry } = useAccountLink();
  const host = KAVRI_PRODUCTION_HOST;
  // The address the commands really use (an environment override may differ from the production
  // one the texts name); a failure to reach it names it.
  const endpoints = apiEndpointStoreFor(useDesktopApi());
  const endpoint = useSyncExternalStore(endpoints.subscribe, endpoints.getSnapshot);

  let body: ReactNode;
  switch (state.kind) {
    case "checking":
      body = (
        <p className="flex items-center gap-2 text-sm text-white/60">
          <Loader2 className="h-4 w-4 animate-spin" /> Checking connection…
        </p>
      );
      break;
    case "disconnected":
      body = (
        <div className="space-y-4">
          <div className="flex items-center justify-between gap-4">
            <h2 className="text-base font-semibold text-white">Not connected to Kavri</h2>
            <StatusPill label="Offline" color="slate" />
          </div>
          <p className="text-sm text-white/60">
            Link this device to sync projects and transcripts with <ServiceLink>{host}</ServiceLink>.
          </p>
          <button
            type="button"
            onClick={() => void connect()}
            className="rounded-md bg-sky-600 px-4 py-2 text-sm font-medium text-white hover:bg-sky-500"
          >
            Connect Account
          </button>
        </div>
      );
      break;
    case "linking":
      body = (
        <div className="space-y-4">
          <div className="flex items-center justify-between gap-4">
            <h2 className="text-base font-semibold text-white">Approve in your browser</h2>
            <StatusPill label="Waiting" color="amber" />
          </div>
          <p className="text-sm text-white/60">
            Your browser has been opened to {host}. Sign in if needed, then click <strong className="text-white">Approve</strong> on
            the Devices page. This window will update automatically.
          </p>
          <details className="rounded-md border border-white/10 bg-black/20 p-3">
            <summary className="cursor-pointer text-sm text-white/70">Browser didn't open? Enter this code manually</summary>
            <div className="mt-3 space-y-2">
              <LinkCodeButton code={state.code} />
              <p className="text-xs text-white/50">
                Go to <ServiceLink path="/settings/devices">{`${host}/settings/devices`}</ServiceLink> and enter the code above.
                Expires {hourMinute(state.expiresAt)}.
              </p>
            </div>
          </details>
          <div className="flex items-center gap-3 text-sm text-white/55">
            <Loader2 className="h-3.5 w-3.5 animate-spin" />
            <span>Waiting for approval…</span>
            <button type="button" onClick={cancel} className="text-sky-300 hover:underline">
              Cancel
            </button>
          </div>
        </div>
      );
      break;
    case "connected": {
      const { memberCount, org } = state.status;
      const orgName = org && typeof org === "object" && typeof org.name === "string" ? org.name : null;
      body = (
        <div className="space-y-4">
          <div className="flex items-center justify-between gap-4">
            <h2 className="text-base font-semibold text-white">Connected to Kavri</h2>
            <StatusPill label="Connected" color="green" />
          </div>
          <p className="text-sm text-white/60">This device is linked to your {host} account.</p>
          <dl data-testid="account-box" className="min-h-10 space-y-1 rounded-md border border-white/10 bg-black/20 p-3 text-sm">
            {memberCount !== undefined && memberCount !== null && (
              <div className="flex justify-between">
                <dt className="text-white/55">Team members</dt>
                <dd className="font-mono text-white">{String(memberCount)}</dd>
              </div>
            )}
            {orgName !== null && (
              <div className="flex justify-between">
                <dt className="text-white/55">Org</dt>
                <dd className="text-white">{orgName}</dd>
              </div>
            )}
          </dl>
          <div className="flex items-center gap-4">
            <ServiceLink className="rounded-md border border-white/15 px-3 py-1.5 text-sm text-white hover:bg-white/10">
              {`Open ${host} →`}
            </ServiceLink>
            <button type="button" onClick={() => void disconnect()} className="text-sm text-red-300 hover:underline">
              Disconnect this device
            </button>
          </div>
        </div>
      );
      break;
    }
    case "error":
      body = (
        <div role="alert" className="space-y-3">
          <h2 className="text-base font-semibold text-red-300">Something went wrong</h2>
          {isNetworkFailure(state.message) && (
            <p data-testid="account-unreachable" className="text-sm break-words text-white">
              Could not reach <span className="font-mono">{endpoint}</span>.
            </p>
          )}
          <p className="text-sm break-words text-white/70">{state.message}</p>
          <button
            type="button"
            onClick={retry}
            className="rounded-md border border-white/15 px-3 py-1.5 text-sm text-white hover:bg-white/10"
          >
            Try again
          </button>
        </div>
      );
      break;
  }

  return (
    <SettingsLayout
      page="settings-account"
      title="Account"
      subtitle={`Connect this desktop app to your production ${host} account to sync transcripts.`}
    >
      <section className="rounded-lg border border-white/10 bg-white/[0.03] p-5">{body}</section>
    </SettingsLayout>
  );
}
