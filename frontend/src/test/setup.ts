import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";

// What the web view has and jsdom lacks, as far as the UI primitives need it: size observers
// (popover placement, the command list) and scrolling an item into view.
if (typeof window !== "undefined") {
  window.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
  Element.prototype.scrollIntoView ??= function scrollIntoView() {};
}

afterEach(() => {
  cleanup();
});
