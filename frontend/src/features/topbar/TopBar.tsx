import { AnimatePresence, motion } from "motion/react";
import { ChevronDown, Expand, Keyboard, RefreshCw, Shrink, SlidersHorizontal } from "lucide-react";
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { usePublishedLength } from "@/shared/layout/usePublishedLength";
import { NavLink, useLocation, useNavigate } from "react-router";
import { useDesktopApi } from "@/api/NativeContext";
import { isProofreaderPath } from "@/domain/proofreaderMode";
import { Logo } from "@/features/startup";
import { ApiEndpointPill, formatSyncLogValue, useCloudSync } from "@/features/sync";
import { APP_VERSION } from "@/shared/lib/version";
import {
  debugPanelStore,
  proofreaderTitleBarStore,
  syncStatusStore,
  syncSummaryDialogStore,
} from "@/shared/store/pageStores";
import { AnimatedValueChip, FLIP_EASE } from "./AnimatedValueChip";
import { ExportMenu } from "./ExportMenu";
import {
  adminPageUrl,
  FIRST_SYNC_DELAY_MS,
  hasSyncIssue,
  PERIODIC_SYNC_MS,
  scrollStep,
  syncButtonLook,
  type ScrollState,
} from "./topbarLogic";

const NAV_ROUTES: ReadonlyArray<readonly [to: string, label: string]> = [
  ["/transcripts", "Transcripts"],
  ["/recipes", "Recipes"],
  ["/settings/transcripts", "Settings"],
];

const NAV_ITEM = "rounded-md px-3 py-1.5 text-sm transition-colors";
const NAV_IDLE = "text-white/55 hover:bg-white/5 hover:text-white";
const ROUND_BUTTON = "flex h-8 items-center gap-1.5 rounded-md px-2 text-xs text-white/55 hover:bg-white/5 hover:text-white/85";


/** The frame's top bar: navigation (or the proofreader's title strip, Tools and export menu), the
 *  version, the cloud-sync button, fullscreen and shortcuts. It is also the clock of the
 *  background cloud sync, so it must live as long as the frame. */
export function TopBar({ onShowShortcuts }: { onShowShortcuts: () => void }) {
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const api = useDesktopApi();
  const cloud = useCloudSync();
  const proofreader = isProofreaderPath(pathname);

  const titleBar = useSyncExternalStore(proofreaderTitleBarStore.subscribe, proofreaderTitleBarStore.getSnapshot);
  const panel = useSyncExternalStore(debugPanelStore.subscribe, debugPanelStore.getSnapshot);
  const sync = useSyncExternalStore(syncStatusStore.subscribe, syncStatusStore.getSnapshot);

  const header = useRef<HTMLElement>(null);
  // The header's height, for sticky and fixed views placed below it.
  usePublishedLength(header, "--app-navbar-height");

  // Hiding on scroll, outside the proofreader only.
  const [shown, setShown] = useState(true);
  const scroll = useRef<ScrollState>({ shown: true, lastY: 0 });
  useEffect(() => {
    if (proofreader) {
      scroll.current = { ...scroll.current, shown: true };
      setShown(true);
      return;
    }
    const onScroll = () => {
      scroll.current = scrollStep(scroll.current, window.scrollY);
      setShown(scroll.current.shown);
    };
    window.addEventListener("scroll", onScroll, { passive: true });
    return () => window.removeEventListener("scroll", onScroll);
  }, [pathname, proofreader]);

  // The background sync clock: once shortly after start, then every five minutes.
  useEffect(() => {
    let live = true;
    cloud.requestCloudSync({ debounceMs: FIRST_SYNC_DELAY_MS, force: true });
    const interval = setInterval(() => {
      cloud.runCloudSync(true).catch((err: unknown) => {
        if (live) console.warn(`[Navbar] periodic Kavri sync failed | ${formatSyncLogValue(err)}`);
      });
    }, PERIODIC_SYNC_MS);
    return () => {
      live = false;
      cloud.cancelCloudSyncRequest();
      clearInterval(interval);
    };
  }, [cloud]);

  // Admin detection, again on every path change; a late answer for an old path is dropped.
  const [isAdmin, setIsAdmin] = useState(false);
  useEffect(() => {
    void cloud.loadAdminMode();
  }, [cloud]);
  useEffect(() => {
    let current = true;
    const settle = (admin: boolean) => {
      if (!current) return;
      setIsAdmin(admin);
      cloud.setAdminModeAllowed(admin);
    };
    (async () => {
      try {
        if (!(await cloud.hasKavriApiKey())) return settle(false);
        const status = await api.kavriGetStatus();
        settle(status?.isPlatformSuperAdmin === true);
      } catch {
        settle(false);
      }
    })();
    return () => {
      current = false;
    };
  }, [pathname, api, cloud]);

  const openAdmin = async () => {
    try {
      await api.kavriOpenBrowser(adminPageUrl(await api.kavriGetBaseUrl()));
    } catch (err) {
      console.warn(`[Navbar] could not open the admin page | ${formatSyncLogValue(err)}`);
    }
  };

  // The sync button.
  const [manualBusy, setManualBusy] = useState(false);
  const manualRunning = useRef(false);
  const busy = manualBusy || sync.syncing;
  const issue = hasSyncIssue(sync.lastSummary);
  const look = syncButtonLook({ busy, summary: sync.lastSummary, label: sync.label });

  const onSyncClick = async () => {
    if (busy) return;
    if (issue) {
      syncSummaryDialogStore.open();
      return;
    }
    if (manualRunning.current || syncStatusStore.getSnapshot().syncing) return;
    manualRunning.current = true;
    setManualBusy(true);
    cloud.cancelCloudSyncRequest();
    try {
      await cloud.runCloudSync(true);
    } catch (err) {
      console.warn(`[Navbar] manual Kavri sync failed | ${formatSyncLogValue(err)}`);
    } finally {
      manualRunning.current = false;
      setManualBusy(false);
      if (syncStatusStore.getSnapshot().lastSummary) syncSummaryDialogStore.open();
    }
  };

  const onSyncDoubleClick = (e: React.MouseEvent) => {
    if (busy || e.shiftKey || e.altKey || !sync.lastSummary) return;
    syncSummaryDialogStore.open();
  };

  // Fullscreen follows the document's state.
  const [fullscreen, setFullscreen] = useState(() => !!document.fullscreenElement);
  useEffect(() => {
    const onChange = () => setFullscreen(!!document.fullscreenElement);
    document.addEventListener("fullscreenchange", onChange);
    return () => document.removeEventListener("fullscreenchange", onChange);
  }, []);
  const toggleFullscreen = async () => {
    try {
      if (document.fullscreenElement) await document.exitFullscreen();
      else await document.documentElement.requestFullscreen();
    } catch (err) {
      console.error("Could not toggle fullscreen mode", err);
    }
  };

  // The proofreader's Tools panel closes when the proofreader is left, and on Escape.
  const showTools = proofreader && panel.available;
  useEffect(() => {
    if (!proofreader && panel.open) panel.setOpen(false);
  }, [proofreader, panel]);
  useEffect(() => {
    if (!panel.open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      debugPanelStore.getSnapshot().setOpen(false);
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [panel.open]);

  const showExport = proofreader && titleBar.exportActions.length > 0;

  return (
    <header
      ref={header}
      data-app-navbar
      data-hidden={!shown || undefined}
      style={{ transform: shown ? "translateY(0)" : "translateY(-100%)" }}
      className="sticky top-0 z-50 flex h-14 min-w-0 items-center gap-4 border-b border-white/10 bg-background px-4 transition-transform duration-300 ease-in-out"
    >
      <button
        type="button"
        aria-label="Go to transcripts list"
        title="Transcripts"
        onClick={() => navigate("/transcripts")}
        className="shrink-0 rounded px-1 hover:bg-white/5"
      >
        <Logo size="tiny" showBars={false} />
      </button>

      <div className="flex min-w-0 flex-1 items-center gap-3 [perspective:800px]">
        <AnimatePresence mode="wait" initial={false}>
          {proofreader ? (
            <motion.div
              key="strip"
              data-title-strip
              initial={{ rotateX: -85, opacity: 0, y: 6 }}
              animate={{ rotateX: 0, opacity: 1, y: 0 }}
              exit={{ rotateX: 85, opacity: 0, y: -6 }}
              transition={{ duration: 0.52, ease: FLIP_EASE }}
              className="flex w-max max-w-full min-w-0 items-center gap-1 rounded-lg border border-white/10 bg-white/[0.03] p-1"
            >
              {/* The title gives way first when the bar is narrow; the figures keep their width. */}
              <AnimatedValueChip value={titleBar.title} delayMs={0} className="max-w-[min(300px,40vw)] shrink sm:max-w-[300px]" />
              <AnimatedValueChip value={`Duration ${titleBar.duration}`} delayMs={90} className="shrink-0" />
              <AnimatedValueChip value={`Uploaded ${titleBar.uploadedAt}`} delayMs={180} className="shrink-0" />
              <AnimatedValueChip value={`Status ${titleBar.status}`} delayMs={260} className="shrink-0" />
            </motion.div>
          ) : (
            <motion.nav
              key="nav"
              aria-label="Main"
              initial={{ rotateX: -80, opacity: 0, y: 4 }}
              animate={{ rotateX: 0, opacity: 1, y: 0 }}
              exit={{ rotateX: 80, opacity: 0, y: -4 }}
              transition={{ duration: 0.42, ease: FLIP_EASE }}
              className="flex items-center gap-1"
            >
              {NAV_ROUTES.map(([to, label]) => (
                <NavLink
                  key={to}
                  to={to}
                  className={({ isActive }) => `${NAV_ITEM} ${isActive ? "bg-white/10 text-white" : NAV_IDLE}`}
                >
                  {label}
                </NavLink>
              ))}
              {isAdmin && (
                <button type="button" onClick={() => void openAdmin()} className={`${NAV_ITEM} ${NAV_IDLE}`}>
                  Admin
                </button>
              )}
            </motion.nav>
          )}
        </AnimatePresence>
        {/* A non-production cloud address, in the bar's own row; it gives way before the chips do. */}
        <ApiEndpointPill className="max-w-[18rem] min-w-[7rem] shrink-[20]" />
      </div>

      <div className="flex shrink-0 items-center gap-1.5">
        <span
          title={`Desktop version ${APP_VERSION}`}
          data-testid="app-version"
          className="rounded border border-white/10 px-1.5 py-0.5 font-mono text-[11px] text-white/45"
        >
          {`v${APP_VERSION}`}
        </span>
        <button
          type="button"
          data-testid="sync-button"
          title={look.tooltip}
          aria-label={look.ariaLabel}
          disabled={busy}
          onClick={() => void onSyncClick()}
          onDoubleClick={onSyncDoubleClick}
          className={`relative flex h-8 w-8 items-center justify-center rounded-md hover:bg-white/5 disabled:cursor-default ${look.colour}`}
        >
          <RefreshCw className={`h-[14px] w-[14px] ${busy ? "animate-spin" : ""}`} />
          {issue && !busy && (
            <span data-testid="sync-issue-dot" className="absolute top-1 right-1 h-1.5 w-1.5 rounded-full bg-amber-400" />
          )}
        </button>
        {showTools && (
          <button
            type="button"
            title={panel.filename ? `Tools (${panel.filename})` : "Tools"}
            aria-expanded={panel.open}
            onClick={() => panel.setOpen(!panel.open)}
            className="flex h-8 items-center gap-1.5 rounded-full border border-white/10 bg-white/5 px-3 text-xs text-white/80 hover:bg-white/10 hover:text-white"
          >
            <SlidersHorizontal className="h-3.5 w-3.5" />
            <span>Tools</span>
            <ChevronDown className={`h-3.5 w-3.5 transition-transform ${panel.open ? "rotate-180" : ""}`} />
          </button>
        )}
        {showExport && <ExportMenu label={titleBar.exportMenuLabel} actions={titleBar.exportActions} />}
        <button
          type="button"
          title={fullscreen ? "Exit fullscreen" : "Enter fullscreen"}
          onClick={() => void toggleFullscreen()}
          className={ROUND_BUTTON}
        >
          {fullscreen ? <Shrink className="h-3.5 w-3.5" /> : <Expand className="h-3.5 w-3.5" />}
          <span>{fullscreen ? "Windowed" : "Fullscreen"}</span>
        </button>
        <button
          type="button"
          title="Keyboard Shortcuts"
          aria-label="Keyboard Shortcuts"
          onClick={onShowShortcuts}
          className="flex h-8 w-8 items-center justify-center rounded-md text-white/55 hover:bg-white/5 hover:text-white/85"
        >
          <Keyboard className="h-4 w-4" />
        </button>
      </div>
    </header>
  );
}
