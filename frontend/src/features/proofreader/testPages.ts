// Pages of the proofreader's parts for end-to-end runs, loaded through index.ts's loadTestPages by
// the automation build's routes only.
export { EditorTestPage } from "./editor/EditorTestPage";
