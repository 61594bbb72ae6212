export * from "./textCleanup";
export * from "./retime";
