import { ChevronDown } from "lucide-react";
import { useEffect, useState } from "react";
import { useDesktopApi } from "@/api/NativeContext";
import { toSavedRecipeChoiceId } from "@/domain/savedRecipeChoice";
import type { SavedRecipeSummary } from "@/api/records";
import { CheckboxField, FieldRow, INPUT, SettingsLayout, SettingsSection } from "./SettingsLayout";
import { SaveButton, useSettingsSave, type SettingsLoad } from "./settingsSave";
import { LoadFailure } from "./LoadFailure";
import {
  MAX_SEGMENT_SECONDS_OFFERED,
  MIN_SEGMENT_SECONDS,
  RECIPE_CHOICES,
  segmentSecondsFromInput,
  TRANSCRIPT_FORM_DEFAULTS,
  transcriptFormFrom,
  withTranscriptForm,
  type TranscriptForm,
} from "./settingsForm";

type FlagKey = { [K in keyof TranscriptForm]: TranscriptForm[K] extends boolean ? K : never }[keyof TranscriptForm];
type Flag = { key: FlagKey; label: string; note: string };

const INGESTION_FLAGS: Flag[] = [
  { key: "splitTrmChannels", label: "Split TRM channels", note: "Process each TRM channel separately when applicable" },
  { key: "enableChunking", label: "Enable chunking", note: "Split long files into segments for processing" },
  { key: "prioritizeFirst20m", label: "Prioritize first 20 minutes", note: "Process the opening segment first for faster preview" },
];
const EXPORT_FLAGS: Flag[] = [{ key: "exportBlankLineBetweenParagraphs", label: "Blank line between speaker blocks", note: "Applies to export output" }];
const EXPERIMENTAL_FLAGS: Flag[] = [
  { key: "enableSummariesGlossary", label: "Summaries (glossary document)", note: "Coming soon — generate glossary-oriented summaries" },
  { key: "guessSpeakerNames", label: "Guess speaker names", note: "Coming soon — infer speaker labels from context" },
];

export function TranscriptSettingsPage() {
  const api = useDesktopApi();
  const [form, setForm] = useState<TranscriptForm>(TRANSCRIPT_FORM_DEFAULTS);
  const [segmentText, setSegmentText] = useState(String(TRANSCRIPT_FORM_DEFAULTS.segmentSeconds));
  const [recipes, setRecipes] = useState<SavedRecipeSummary[]>([]);
  const [load, setLoad] = useState<SettingsLoad>({ state: "loading" });

  useEffect(() => {
    let live = true;
    void Promise.allSettled([api.getUserSettings(), api.listSavedRecipes()]).then(([settings, saved]) => {
      if (!live) return;
      if (saved.status === "fulfilled" && Array.isArray(saved.value)) setRecipes(saved.value);
      else if (saved.status === "rejected") console.warn("Could not load saved recipes", saved.reason);
      if (settings.status === "fulfilled") {
        const next = transcriptFormFrom(settings.value);
        setForm(next);
        setSegmentText(String(next.segmentSeconds));
        setLoad({ state: "loaded" });
      } else {
        console.error("Failed to load settings", settings.reason);
        setLoad({ state: "failed", message: String(settings.reason) });
      }
    });
    return () => {
      live = false;
    };
  }, [api]);

  const set = <K extends keyof TranscriptForm>(key: K, value: TranscriptForm[K]) => setForm((f) => ({ ...f, [key]: value }));

  const { save, canSave } = useSettingsSave(load, (stored) => withTranscriptForm(stored, form), {
    saved: "Transcript settings saved",
    logFailure: "Failed to save transcript settings",
  });

  return (
    <SettingsLayout
      page="settings-transcripts"
      title="Transcript Settings"
      subtitle="Default processing recipe, ingestion, export formats, and experimental features"
    >
      {load.state === "failed" && <LoadFailure message={load.message} />}
      <SettingsSection title="Default processing recipe" note="Used when uploading new audio from the transcripts list or drag-and-drop.">
        <div className="relative">
        <select
          aria-label="Default processing recipe"
          value={form.defaultRecipeId}
          onChange={(e) => set("defaultRecipeId", e.target.value)}
          // The web view draws a native select in the desktop's light theme unless told otherwise.
          className={`${INPUT} appearance-none pr-9 [color-scheme:dark]`}
        >
          {RECIPE_CHOICES.map((r) => (
            <option key={r.id} value={r.id}>
              {r.label}
            </option>
          ))}
          {recipes.map((r) => (
            <option key={r.id} value={toSavedRecipeChoiceId(r.id)}>
              {`${r.name} (custom)`}
            </option>
          ))}
        </select>
        <ChevronDown aria-hidden="true" className="pointer-events-none absolute top-1/2 right-3 h-4 w-4 -translate-y-1/2 text-white/50" />
        </div>
      </SettingsSection>

      <SettingsSection title="Ingestion">
        <FlagFields flags={INGESTION_FLAGS} form={form} set={set} />
        <FieldRow label="Segment length (seconds)" className="block max-w-xs">
          <input
            type="number"
            min={MIN_SEGMENT_SECONDS}
            max={MAX_SEGMENT_SECONDS_OFFERED}
            step={1}
            value={segmentText}
            style={{ colorScheme: "dark" }}
            onChange={(e) => {
              setSegmentText(e.target.value);
              set("segmentSeconds", segmentSecondsFromInput(e.target.value));
            }}
            // The field shows what will be stored once the user moves on.
            onBlur={() => setSegmentText(String(form.segmentSeconds))}
            className={INPUT}
          />
        </FieldRow>
      </SettingsSection>

      <SettingsSection title="Export formats">
        <p className="text-xs text-white/50">
          Variables: <code className="font-mono">{"{speakerName}"}</code>, <code className="font-mono">{"{text}"}</code>,{" "}
          <code className="font-mono">{"{timestamp}"}</code>
        </p>
        <FieldRow label="Plain text / copy template">
          <TemplateInput value={form.exportTemplate} onChange={(v) => set("exportTemplate", v)} />
        </FieldRow>
        <FieldRow label="Word document template">
          <TemplateInput value={form.exportTemplateWord} onChange={(v) => set("exportTemplateWord", v)} />
        </FieldRow>
        <FlagFields flags={EXPORT_FLAGS} form={form} set={set} />
      </SettingsSection>

      <SettingsSection title="Experimental features" note="Saved for future releases; not yet applied to the processing pipeline.">
        <FlagFields flags={EXPERIMENTAL_FLAGS} form={form} set={set} noteClass="text-amber-300/80" />
      </SettingsSection>

      <SaveButton label="Save settings" enabled={canSave} onSave={save} />
    </SettingsLayout>
  );
}

function TemplateInput({ value, onChange }: { value: string; onChange(value: string): void }) {
  return <textarea rows={3} value={value} onChange={(e) => onChange(e.target.value)} className={`${INPUT} font-mono`} />;
}

function FlagFields({ flags, form, set, noteClass }: { flags: Flag[]; form: TranscriptForm; set(key: FlagKey, value: boolean): void; noteClass?: string }) {
  return flags.map((f) => <CheckboxField key={f.key} label={f.label} note={f.note} noteClass={noteClass} checked={form[f.key]} onChange={(v) => set(f.key, v)} />);
}
