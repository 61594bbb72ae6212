import { useEffect, type ReactNode } from "react";
import { Outlet, useLocation } from "react-router";
import { installBackspaceGuard } from "@/shared/keyboard/backspaceGuard";
import { Navbar } from "./Navbar";
import { SyncSummaryHost } from "@/features/sync";
import { DebugConsole } from "@/features/debugConsole";
import { OverlayProvider } from "./OverlayProvider";
import { ShortcutsOverlay } from "./ShortcutsOverlay";
import { isProofreaderPath } from "@/domain/proofreaderMode";

/** The page frame around every framed route. It is one layout route, so moving between framed
 *  pages keeps this instance (and the top bar's timers); only the page inside changes. */
export function AppLayout({ children }: { children?: ReactNode }) {
  const { pathname } = useLocation();
  const proofreader = isProofreaderPath(pathname);
  const page = children ?? <Outlet />;

  useEffect(() => installBackspaceGuard(), []);

  return (
    <OverlayProvider>
      <div className="flex min-h-screen min-w-0 max-w-full flex-col bg-background text-foreground">
        <Navbar />
        <main className="min-w-0 flex-1 max-w-full">
          {proofreader ? page : <div className="container mx-auto max-w-7xl px-4 py-6">{page}</div>}
        </main>
        <DebugConsole />
        <SyncSummaryHost />
        <ShortcutsOverlay />
      </div>
    </OverlayProvider>
  );
}
