// Pages of the proofreader's parts for end-to-end runs and benchmarks. Reached only from the
// automation build's routes (app/testPages), so the product bundle carries none of them.
export { PlaybackProbePage } from "./playback/testPages/PlaybackProbePage";
export { PlaybackTestPage } from "./playback/testPages/PlaybackTestPage";
export { EditorTestPage } from "./editor/EditorTestPage";
