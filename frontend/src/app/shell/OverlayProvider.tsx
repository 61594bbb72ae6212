import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";
import { useShortcut } from "@/shared/keyboard/keymap";

export type OverlayTab = "shortcuts" | "playback" | "profile";

export interface OverlayApi {
  isOpen: boolean;
  activeTab: OverlayTab;
  open: (tab?: OverlayTab) => void;
  close: () => void;
  setTab: (tab: OverlayTab) => void;
}

const OverlayContext = createContext<OverlayApi | null>(null);

/** Holds the settings and shortcuts overlay of one page frame. Its keys come from the keymap:
 *  Cmd/Ctrl+"," opens it on the playback tab from anywhere (it types nothing); Shift+"?" opens
 *  the shortcuts, except while the user types, where it must stay a question mark. */
export function OverlayProvider({ children }: { children: ReactNode }) {
  const [isOpen, setIsOpen] = useState(false);
  const [activeTab, setActiveTab] = useState<OverlayTab>("shortcuts");

  const open = useCallback((tab?: OverlayTab) => {
    if (tab) setActiveTab(tab);
    setIsOpen(true);
  }, []);
  const close = useCallback(() => setIsOpen(false), []);

  useShortcut("overlay.playback", () => open("playback"));
  useShortcut("overlay.shortcuts", () => open("shortcuts"));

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
