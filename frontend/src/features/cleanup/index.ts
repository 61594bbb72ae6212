export { TextCleanupPanel } from "./TextCleanupPanel";
export type { TextCleanupPanelProps, TimeSelection } from "./TextCleanupPanel";
export { RegexRecipeEditor } from "./RegexRecipeEditor";
