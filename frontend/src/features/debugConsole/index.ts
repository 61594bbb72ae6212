// Console capture (mounted around the whole page) and the debug console of every frame.
export { LogProvider, useLogs, type LogsApi } from "./LogProvider";
export { DebugConsole } from "./DebugConsole";
export type { LogEntry, LogLevel } from "./logFormat";
