import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { isTypingTarget } from "@/shared/keyboard/typing";

export type OverlayTab = "shortcuts" | "playback" | "profile";

export interface OverlayApi {
  isOpen: boolean;
  activeTab: OverlayTab;
  open: (tab?: OverlayTab) => void;
  close: () => void;
  setTab: (tab: OverlayTab) => void;
}

const OverlayContext = createContext<OverlayApi | null>(null);

/** Holds the settings and shortcuts overlay of one page frame. Cmd/Ctrl+"," opens it on the
 *  playback tab from anywhere (it types nothing); Shift+"?" opens the shortcuts, except while the
 *  user types, where it must stay a question mark. */
export function OverlayProvider({ children }: { children: ReactNode }) {
  const [isOpen, setIsOpen] = useState(false);
  const [activeTab, setActiveTab] = useState<OverlayTab>("shortcuts");

  const open = useCallback((tab?: OverlayTab) => {
    if (tab) setActiveTab(tab);
    setIsOpen(true);
  }, []);
  const close = useCallback(() => setIsOpen(false), []);

  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => {
      if ((e.metaKey || e.ctrlKey) && e.key === ",") {
        e.preventDefault();
        open("playback");
      } else if (e.shiftKey && (e.key === "?" || e.key === "/")) {
        if (isTypingTarget(e.target)) return;
        e.preventDefault();
        open("shortcuts");
      }
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, [open]);

  const value = useMemo<OverlayApi>(
    () => ({ isOpen, activeTab, open, close, setTab: setActiveTab }),
    [isOpen, activeTab, open, close],
  );
  return <OverlayContext.Provider value={value}>{children}</OverlayContext.Provider>;
}

export function useOverlay(): OverlayApi {
  const overlay = useContext(OverlayContext);
  if (!overlay) throw new Error("useOverlay must be used within OverlayProvider");
  return overlay;
}
