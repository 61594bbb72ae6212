// Every action of the program, registered once at start. The registry refuses a second owner
// for a key in a scope, so a clash fails here (and in the tests, which register the same list).
import { debugConsoleActions } from "@/features/debugConsole/actions";
import { playbackActions } from "@/features/playback/actions";
import { proofreaderActions } from "@/features/proofreader/actions";
import { startupActions } from "@/features/startup/actions";
import { syncActions } from "@/features/sync/actions";
import { programActions } from "@/shared/actions";
import { shellActions } from "./shell/shellActions";

// The order is the shortcuts overlay's: the playback keys first (Space, then the proofreader's).
export const PROGRAM_ACTIONS = [...playbackActions, ...proofreaderActions, ...shellActions, ...debugConsoleActions, ...syncActions, ...startupActions];

programActions.register(PROGRAM_ACTIONS);
