import type { Invoke, Listen } from "@/platform/types";
import { aiCommands } from "./commands/ai";
import { audioCommands } from "./commands/audio";
import { makeCall } from "./commands/call";
import { cloudCommands } from "./commands/cloud";
import { fileCommands } from "./commands/files";
import { peaksCommands } from "./commands/peaks";
import { storeCommands } from "./commands/store";
import { transcriptCommands } from "./commands/transcripts";
import { jobEvents } from "./jobEvents";

// One wrapper per native command the pages use, named by the camelCase of the command and
// grouped by the subsystem that owns it (commands/). Wrappers pass values and replies through
// and add no handling: a failure rejects with the command's error text. Pages never spell a
// command name themselves.

export { SAVED_RECIPE_ID_PREFIX, fromSavedRecipeChoiceId, toSavedRecipeChoiceId } from "@/domain/savedRecipeChoice";
export { SAVE_OPEN_PROMPT_DEFAULT, type SaveTextFileOptions } from "./commands/files";
export { reviewMetadataArgs } from "./commands/transcripts";

export interface DesktopApiDeps {
  invoke: Invoke;
  listen: Listen;
  /** The confirmation box used after a save (the web view's own confirm by default). */
  confirm?: (message: string) => boolean | Promise<boolean>;
}

export function createDesktopApi({ invoke, listen, confirm }: DesktopApiDeps) {
  const call = makeCall(invoke);
  const ask = confirm ?? ((message: string) => window.confirm(message));
  return {
    ...peaksCommands(call),
    ...transcriptCommands(call, invoke),
    ...storeCommands(call),
    ...audioCommands(call),
    ...fileCommands(call, ask),
    ...aiCommands(call),
    ...cloudCommands(call),
    ...jobEvents(listen),
  };
}

export type DesktopApi = ReturnType<typeof createDesktopApi>;
