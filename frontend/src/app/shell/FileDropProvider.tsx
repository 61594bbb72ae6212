// The window file drop around the routes lives with the import flows.
export { FileDropProvider } from "@/features/transcripts";
