import type { ReactNode } from "react";

/** Slot of the window file drop around the routes; it passes its children through until the
 *  import flows are built. */
export function FileDropProvider({ children }: { children: ReactNode }) {
  return <>{children}</>;
}
