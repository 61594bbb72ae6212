export * from "./textCleanup";
