// Accessible primitives (focus moved, trapped where modal, and restored), styled with the
// theme tokens of index.css. Pages build their dialogs, menus and palettes from these.
export * from "./command";
export * from "./dialog";
export * from "./menu";
export * from "./popover";
export * from "./tabs";
export * from "./tooltip";
