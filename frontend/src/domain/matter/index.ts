export * from "./matterFacts";
