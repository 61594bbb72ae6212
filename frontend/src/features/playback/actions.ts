// The playback feature's actions, for the program's registry (app/actions.ts): the mixer bar's
// transport keys and the focused composite waveform's arrows. Kept apart from index.ts so that
// registering them loads no page.
import { transportActions } from "./mixer/transportActions";
import { waveformKeyActions } from "./waveform/waveformKeyActions";

export const playbackActions = [...transportActions, ...waveformKeyActions];
