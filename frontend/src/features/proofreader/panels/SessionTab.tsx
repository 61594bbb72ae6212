// The tools sheet's "Session" tab: the reviewer's own notes and two playback options.

export function CheckOption({ label, help, value, onChange }: { label: string; help: string; value: boolean; onChange: (on: boolean) => void }) {
  return (
    <label className="flex items-start gap-2 text-sm">
      <input type="checkbox" className="mt-1" checked={value} onChange={(e) => onChange(e.target.checked)} />
      <span>
        {label}
        <span className="block text-xs text-muted-foreground">{help}</span>
      </span>
    </label>
  );
}

export interface SessionTabProps {
  notes: string;
  onNotesChange: (text: string) => void;
  linkWaveform: boolean;
  onLinkWaveformChange: (on: boolean) => void;
  doubleSpace: boolean;
  onDoubleSpaceChange: (on: boolean) => void;
}

export function SessionTab(p: SessionTabProps) {
  return (
    <div className="space-y-4">
      <label className="block text-sm font-medium">
        Session notes (yours)
        <textarea
          className="mt-1 block w-full rounded border border-border bg-background p-2 text-sm font-normal"
          rows={4}
          placeholder="Key points, issues to follow up, or a short hand-off for the next reviewer…"
          value={p.notes}
          onChange={(e) => p.onNotesChange(e.target.value)}
        />
      </label>
      <p className="text-xs text-muted-foreground">Saved with this transcript. The AI-generated court summary lives in the Matter panel on the left.</p>
      <CheckOption
        label="Link waveform zoom to visible transcript"
        help="The overview bracket under the audio bar follows the time range you are reading on screen (with a little padding). Turn off to keep a fixed zoom while scrolling."
        value={p.linkWaveform}
        onChange={p.onLinkWaveformChange}
      />
      <CheckOption
        label="Double-tap Space for play/pause while editing"
        help="Speaker segments always use double-tap Space (~380ms) to toggle playback (same audio as the control bar); the second Space is not inserted. This checkbox only affects legacy edit surfaces."
        value={p.doubleSpace}
        onChange={p.onDoubleSpaceChange}
      />
    </div>
  );
}
