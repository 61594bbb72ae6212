// The proofreader's actions, for the program's registry (app/actions.ts). Kept apart from
// index.ts so that registering them loads no page.
import { waveformMenuActions } from "./controls/controlBarMenuActions";
import { hotkeyActions, pageKeyActions } from "./controls/keyActions";
import { paletteActions, laserPointerOff } from "./controls/paletteActions";
import { transcriptMenuActions } from "./controls/transcriptMenuActions";

export const proofreaderActions = [...hotkeyActions, ...pageKeyActions, ...paletteActions, laserPointerOff, ...transcriptMenuActions, ...waveformMenuActions];
