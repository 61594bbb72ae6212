// The tools sheet's "Audio" tab: audio and waveform problems with their retries, and the boost
// and re-transcription of a quiet channel.
import { Loader2 } from "lucide-react";
import { useState, type ReactNode } from "react";
import type { ChannelConfigEntry } from "../state/reviewData";
import { CheckOption } from "./SessionTab";
import { volumeFieldCommit, volumeFieldInput } from "./sidePanelTabs";

export interface AudioTabProps {
  trmHint?: ReactNode;
  channelConfig: ChannelConfigEntry[];
  hasBoostSource: boolean;
  promptAfterVolumeSave: boolean;
  onPromptAfterVolumeSaveChange: (on: boolean) => void;
  audioError: string | null;
  onRetryAudio: () => void;
  waveformError: string | null;
  onRetryWaveform: () => void;
  boost: { channel: number; percent: number; busy: boolean; error: string | null };
  onBoostChange: (patch: { channel?: number; percent?: number }) => void;
  onBoost: () => void;
}

function BoostSection(p: AudioTabProps) {
  // The field's text while typing; the value it stands for goes out at once.
  const [volumeText, setVolumeText] = useState<string | null>(null);
  return (
    <section className="space-y-2">
      <h3 className="font-medium">Re-transcribe quiet channel</h3>
      <p className="text-xs text-muted-foreground">
        When a channel is too quiet, boost volume and re-run WhisperX on that track; transcript for that channel is replaced.
      </p>
      <div className="flex items-center gap-2">
        <label className="flex items-center gap-1">
          Channel
          <select
            className="rounded border border-border bg-background px-1 py-0.5"
            value={p.boost.channel}
            disabled={p.boost.busy}
            onChange={(e) => p.onBoostChange({ channel: Number(e.target.value) })}
          >
            {p.channelConfig.map((e) => (
              <option key={e.index} value={e.index}>
                {e.label?.trim() ? e.label : `Channel ${e.index + 1}`}
              </option>
            ))}
          </select>
        </label>
        <label className="flex items-center gap-1">
          Volume
          <input
            type="number"
            min={100}
            max={1000}
            step={1}
            className="w-20 rounded border border-border bg-background px-1 py-0.5"
            title="100% = no change. 100–1000% = louder."
            disabled={p.boost.busy}
            value={volumeText ?? String(p.boost.percent)}
            onChange={(e) => {
              setVolumeText(e.target.value);
              p.onBoostChange({ percent: volumeFieldInput(e.target.value, p.boost.percent) });
            }}
            onBlur={() => {
              setVolumeText(null);
              p.onBoostChange({ percent: volumeFieldCommit(p.boost.percent) });
            }}
          />
          %
        </label>
        <button
          type="button"
          className="flex items-center gap-1 rounded border border-border px-2 py-1"
          disabled={p.boost.busy}
          onClick={p.onBoost}
        >
          {p.boost.busy ? (
            <>
              <Loader2 className="size-3 animate-spin" /> Transcribing…
            </>
          ) : (
            "Boost & re-transcribe"
          )}
        </button>
      </div>
      {p.boost.error && <p className="text-red-400">{p.boost.error}</p>}
    </section>
  );
}

export function AudioTab(p: AudioTabProps) {
  return (
    <div className="space-y-4 text-sm">
      {p.trmHint}
      {p.channelConfig.length > 0 && (
        <CheckOption
          label="Prompt re-transcribe after volume save"
          help="After a channel volume change is saved from the header sliders, show the re-transcribe hint or modal."
          value={p.promptAfterVolumeSave}
          onChange={p.onPromptAfterVolumeSaveChange}
        />
      )}
      {p.audioError && (
        <div className="rounded border border-amber-500/40 bg-amber-500/10 p-3">
          <p>{p.audioError}</p>
          <button type="button" className="mt-2 rounded border border-border px-2 py-1" onClick={p.onRetryAudio}>
            Rebuild TRM / retry audio
          </button>
        </div>
      )}
      {p.waveformError && (
        <div className="rounded border border-amber-500/40 bg-amber-500/10 p-3">
          <p className="font-medium">Waveform issue</p>
          <p>{p.waveformError}</p>
          <p className="text-xs text-muted-foreground">Text editing still works even if waveform/peaks are unavailable.</p>
          <button type="button" className="mt-2 rounded border border-border px-2 py-1" onClick={p.onRetryWaveform}>
            Retry waveform
          </button>
        </div>
      )}
      {p.channelConfig.length > 0 && p.hasBoostSource ? (
        <BoostSection {...p} />
      ) : (
        <p className="text-muted-foreground">No multi-channel paths configured for boost re-transcribe.</p>
      )}
    </div>
  );
}
