export * from "./llmUsage";
export * from "./qaFormatting";
export * from "./matterCalls";
export * from "./qaConvert";
