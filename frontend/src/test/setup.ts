import { afterEach } from "vitest";
// As in the program: every action is registered before a test binds a key or lists them.
import "@/app/actions";

// Files that run without a document (plain node) skip the DOM shims and the testing library,
// whose import alone costs a noticeable share of such a file's time.
if (typeof window !== "undefined") {
  // What the web view has and jsdom lacks, as far as the UI primitives need it: size observers
  // (popover placement, the command list) and scrolling an item into view.
  window.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
  Element.prototype.scrollIntoView ??= function scrollIntoView() {};

  const { cleanup } = await import("@testing-library/react");
  afterEach(() => {
    cleanup();
  });
}
