// Pages of the playback parts for end-to-end runs and benchmarks, loaded through the feature's
// loadPlaybackTestPages by the automation build's routes only.
export { PlaybackProbePage } from "./PlaybackProbePage";
export { PlaybackTestPage } from "./PlaybackTestPage";
