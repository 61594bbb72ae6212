// A menu opened at a point of the window (a right click, the end of a drag): its range in the
// header, then its items. A press outside it or Escape closes it. One taller than the room below
// moves up; one taller than the room on either side scrolls; either way it stays 8 px inside the
// window.
import type { ReactNode } from "react";
import { DropdownMenu, DropdownMenuContent, DropdownMenuLabel, DropdownMenuTrigger } from "@/shared/ui";

export interface PointMenuProps {
  at: { left: number; top: number };
  onClose: () => void;
  header: ReactNode;
  width: { min: number; max: number };
  /** Marks the menu for tests and styles (e.g. "data-transcript-menu"). */
  mark: string;
  children: ReactNode;
}

export function PointMenu({ at, onClose, header, width, mark, children }: PointMenuProps) {
  return (
    <DropdownMenu open onOpenChange={(open) => (open ? undefined : onClose())}>
      <DropdownMenuTrigger asChild>
        <span aria-hidden="true" className="pointer-events-none fixed size-0" style={{ left: at.left, top: at.top }} />
      </DropdownMenuTrigger>
      <DropdownMenuContent
        align="start"
        side="bottom"
        sideOffset={0}
        collisionPadding={8}
        style={{ zIndex: 9999, minWidth: width.min, maxWidth: width.max, maxHeight: "var(--radix-dropdown-menu-content-available-height)", overflowY: "auto" }}
        {...{ [mark]: "" }}
      >
        <DropdownMenuLabel className="font-mono normal-case">{header}</DropdownMenuLabel>
        {children}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
