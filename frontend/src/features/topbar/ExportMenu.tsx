import { ChevronDown, ChevronRight, Download } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { isExportActionGroup, type ExportAction, type ExportMenuEntry } from "@/shared/store/pageStores";

const PILL =
  "flex h-8 items-center gap-1.5 rounded-full border border-white/10 bg-white/5 px-3 text-xs text-white/80 hover:bg-white/10 hover:text-white";
const ITEM =
  "flex w-full items-center gap-2 rounded px-2.5 py-1.5 text-left text-sm text-white/85 hover:bg-white/10 disabled:cursor-not-allowed disabled:opacity-40 disabled:hover:bg-transparent";

/** The proofreader's export menu: single actions, and groups that expand in place (one at a time).
 *  The actions are whatever the proofreader publishes in its title-bar store. */
export function ExportMenu({ label, actions }: { label: string; actions: ExportMenuEntry[] }) {
  const [open, setOpen] = useState(false);
  const [expanded, setExpanded] = useState<string | null>(null);
  const container = useRef<HTMLDivElement>(null);

  const close = () => {
    setOpen(false);
    setExpanded(null);
  };

  useEffect(() => {
    if (!open) return;
    const onPointer = (e: MouseEvent) => {
      if (!container.current?.contains(e.target as Node)) close();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") close();
    };
    document.addEventListener("mousedown", onPointer);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onPointer);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);

  const choose = (action: ExportAction) => {
    if (action.disabled) return;
    close();
    // A group published without children has nothing to run.
    if (typeof action.onSelect === "function") action.onSelect();
  };

  return (
    <div ref={container} className="relative">
      <button
        type="button"
        title={label}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => {
          setOpen((o) => !o);
          setExpanded(null);
        }}
        className={PILL}
      >
        <Download className="h-3.5 w-3.5" />
        <span>{label}</span>
        <ChevronDown className={`h-3.5 w-3.5 transition-transform ${open ? "rotate-180" : ""}`} />
      </button>
      {open && (
        <div
          role="menu"
          aria-label={label}
          className="absolute top-full right-0 z-50 mt-1.5 min-w-[220px] rounded-md border border-white/10 bg-slate-950 p-1 shadow-xl"
        >
          {actions.map((entry) =>
            isExportActionGroup(entry) ? (
              <div key={entry.id} role="group" aria-label={entry.label}>
                <button
                  type="button"
                  role="menuitem"
                  aria-expanded={expanded === entry.id}
                  onClick={() => setExpanded((g) => (g === entry.id ? null : entry.id))}
                  className={ITEM}
                >
                  <span className="flex-1">{entry.label}</span>
                  <ChevronRight className={`h-3.5 w-3.5 transition-transform ${expanded === entry.id ? "rotate-90" : ""}`} />
                </button>
                {expanded === entry.id &&
                  entry.children.map((child) => (
                    <button
                      key={child.id}
                      type="button"
                      role="menuitem"
                      disabled={child.disabled}
                      onClick={() => choose(child)}
                      className={`${ITEM} pl-6`}
                    >
                      {child.label}
                    </button>
                  ))}
              </div>
            ) : (
              <button
                key={entry.id}
                type="button"
                role="menuitem"
                disabled={entry.disabled}
                onClick={() => choose(entry)}
                className={ITEM}
              >
                {entry.label}
              </button>
            ),
          )}
        </div>
      )}
    </div>
  );
}
