// Binds the mixer bar's keys (transportActions.ts) while the bar is mounted. They belong to the
// proofreader's scope, which the bar enters itself so its keys work wherever it is shown.

import { useActionKeys, useKeyScope } from "@/shared/keyboard/keymap";
import type { AudioSyncStore } from "../audioSync";
import { type TransportKeyContext, type TransportKeyState, transportActions } from "./transportActions";

export type { TransportKeyState };

export function useTransportKeys(store: AudioSyncStore, state: TransportKeyState): void {
  useKeyScope("proofreader");
  useActionKeys<TransportKeyContext>(transportActions, {
    ...state,
    get playback() {
      return store.getSnapshot();
    },
  });
}
