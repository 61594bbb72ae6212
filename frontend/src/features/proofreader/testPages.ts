// Pages of the proofreader's parts for end-to-end runs and benchmarks, loaded through index.ts's
// loadTestPages by the automation build's routes only.
export { PlaybackProbePage } from "./playback/testPages/PlaybackProbePage";
export { PlaybackTestPage } from "./playback/testPages/PlaybackTestPage";
export { EditorTestPage } from "./editor/EditorTestPage";
