import { TopBar } from "@/features/topbar";
import { useOverlay } from "./OverlayProvider";

/** The frame's top bar; the shortcuts button opens the frame's overlay on its shortcuts tab. */
export function Navbar() {
  const overlay = useOverlay();
  return <TopBar onShowShortcuts={() => overlay.open("shortcuts")} />;
}
