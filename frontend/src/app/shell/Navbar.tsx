import { Keyboard } from "lucide-react";
import { NavLink } from "react-router";
import { APP_NAME, APP_VERSION } from "@/shared/lib/version";
import { Logo } from "@/features/startup";
import { useOverlay } from "./OverlayProvider";

const LINKS: ReadonlyArray<readonly [to: string, label: string]> = [
  ["/transcripts", "Transcripts"],
  ["/recipes", "Recipes"],
  ["/settings/transcripts", "Settings"],
];

/** The frame's top bar: navigation, version and the shortcuts button. The cloud-sync button,
 *  the proofreader's title strip and its menus join it with the sync and proofreader pages. */
export function Navbar() {
  const overlay = useOverlay();
  return (
    <header
      data-app-navbar
      className="sticky top-0 z-50 flex h-16 items-center gap-6 border-b border-border bg-background/95 px-4 backdrop-blur"
    >
      <NavLink to="/transcripts" aria-label="Go to transcripts list" title="Transcripts">
        <Logo size="tiny" showBars={false} />
      </NavLink>
      <nav className="flex items-center gap-1 text-sm">
        {LINKS.map(([to, label]) => (
          <NavLink
            key={to}
            to={to}
            className={({ isActive }) =>
              `rounded-md px-3 py-1.5 ${isActive ? "bg-secondary text-foreground" : "text-muted-foreground hover:text-foreground"}`
            }
          >
            {label}
          </NavLink>
        ))}
      </nav>
      <div className="ml-auto flex items-center gap-3">
        <span className="flex items-center gap-2 rounded border border-border px-2 py-0.5 text-xs">
          <span data-testid="app-name" className="font-semibold text-foreground">
            {APP_NAME}
          </span>
          <span data-testid="app-version" className="font-mono text-muted-foreground">
            {APP_VERSION}
          </span>
        </span>
        <button
          type="button"
          title="Keyboard Shortcuts"
          aria-label="Keyboard Shortcuts"
          onClick={() => overlay.open("shortcuts")}
          className="rounded-md p-2 text-muted-foreground hover:bg-secondary hover:text-foreground"
        >
          <Keyboard className="h-4 w-4" />
        </button>
      </div>
    </header>
  );
}
