// Whether this page is going away. While a reload is under way the old page's
// code still runs for a moment, and the global object already answers with
// the new page's globals (the shell's bridge and the pipeline's shared state
// included): a dying page's late writes (a run failing because its page went
// away) would land in the store as if the new page sent them. Every road to
// the native side asks this latch, which lives in the old page's own module
// scope, and sends nothing once the page has been hidden for good.

export const PAGE_LEAVING = "The page is being reloaded or closed; the command was not sent";

let leaving = false;
const pageEvents = (globalThis as { addEventListener?: (t: string, f: (e: { persisted?: boolean }) => void) => void }).addEventListener;
if (typeof pageEvents === "function") {
  pageEvents.call(globalThis, "pagehide", (e) => {
    if (!e.persisted) leaving = true;
  });
  // Shown again from the back-forward cache: the page lives on.
  pageEvents.call(globalThis, "pageshow", () => {
    leaving = false;
  });
}

export function pageIsLeaving(): boolean {
  return leaving;
}
