// "Boost & re-transcribe": a quiet channel exported louder, transcribed again, and its words
// replaced by the new ones. Started from the side panel or from a volume prompt.
import { errorText } from "@qeb/pipeline/errors";
import { useCallback, useRef, useState } from "react";
import { useDesktopApi } from "@/api/NativeContext";
import { transcribeWavFile } from "@/services/imports/retranscribe";
import { readChannelFiles } from "../state/reviewData";
import { boostPlan } from "../state/wordListOps";
import type { ProofreaderStore } from "../store/proofreaderStore";

export interface BoostState {
  channel: number;
  percent: number;
  busy: boolean;
  error: string | null;
}

export interface Boost {
  state: BoostState;
  change(patch: { channel?: number; percent?: number }): void;
  /** Runs with the panel's channel and volume, or with the ones given (a volume prompt's). */
  run(channel?: number, percent?: number): Promise<void>;
}

export function useBoost(store: ProofreaderStore): Boost {
  const api = useDesktopApi();
  const [state, setState] = useState<BoostState>({ channel: 0, percent: 150, busy: false, error: null });
  const latest = useRef(state);
  latest.current = state;
  const change = useCallback((patch: { channel?: number; percent?: number }) => setState((b) => ({ ...b, ...patch })), []);
  const run = useCallback(
    async (channel = latest.current.channel, percent = latest.current.percent) => {
      const t = store.record.get().transcript;
      const plan = t ? boostPlan(channel, percent, readChannelFiles(t)) : null;
      if (!plan) {
        setState((b) => ({ ...b, error: "No audio path for this channel" }));
        return;
      }
      setState((b) => ({ ...b, busy: true, error: null }));
      try {
        const wav = await api.exportChannelWithGain(plan.filePath, plan.channelIndex, plan.gain);
        const fresh = await transcribeWavFile(api, wav);
        const next = [...store.words.current().filter((w) => w.channel !== channel), ...fresh.map((w) => ({ ...w, channel }))].sort(
          (a, b) => (a.start ?? 0) - (b.start ?? 0),
        );
        await store.words.saveWords(next);
        setState((b) => ({ ...b, error: null }));
      } catch (error) {
        console.error("Boost & re-transcribe failed", error);
        setState((b) => ({ ...b, error: errorText(error) }));
      } finally {
        setState((b) => ({ ...b, busy: false }));
      }
    },
    [api, store],
  );
  return { state, change, run };
}
