import { ChevronDown } from "lucide-react";
import { useEffect, useState } from "react";
import { useDesktopApi } from "@/api/NativeContext";
import { toSavedRecipeChoiceId } from "@/domain/savedRecipeChoice";
import type { SavedRecipeSummary } from "@/api/records";
import { CheckboxField, INPUT, PRIMARY_BUTTON, SettingsLayout, SettingsSection } from "./SettingsLayout";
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

type Load = { state: "loading" } | { state: "loaded" } | { state: "failed"; message: string };

export function TranscriptSettingsPage() {
  const api = useDesktopApi();
  const [form, setForm] = useState<TranscriptForm>(TRANSCRIPT_FORM_DEFAULTS);
  const [segmentText, setSegmentText] = useState(String(TRANSCRIPT_FORM_DEFAULTS.segmentSeconds));
  const [recipes, setRecipes] = useState<SavedRecipeSummary[]>([]);
  const [load, setLoad] = useState<Load>({ state: "loading" });
  const [saving, setSaving] = useState(false);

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

  const save = async () => {
    // Writing after a failed load would put the placeholders over what is stored.
    if (load.state !== "loaded") return;
    setSaving(true);
    try {
      const stored = await api.getUserSettings();
      await api.updateUserSettings(withTranscriptForm(stored, form));
      window.alert("Transcript settings saved");
    } catch (err) {
      console.error("Failed to save transcript settings", err);
      window.alert("Save failed, see console");
    } finally {
      setSaving(false);
    }
  };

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
        <CheckboxField
          label="Split TRM channels"
          note="Process each TRM channel separately when applicable"
          checked={form.splitTrmChannels}
          onChange={(v) => set("splitTrmChannels", v)}
        />
        <CheckboxField
          label="Enable chunking"
          note="Split long files into segments for processing"
          checked={form.enableChunking}
          onChange={(v) => set("enableChunking", v)}
        />
        <CheckboxField
          label="Prioritize first 20 minutes"
          note="Process the opening segment first for faster preview"
          checked={form.prioritizeFirst20m}
          onChange={(v) => set("prioritizeFirst20m", v)}
        />
        <label className="block max-w-xs">
          <span className="mb-1 block text-sm text-white/90">Segment length (seconds)</span>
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
        </label>
      </SettingsSection>

      <SettingsSection title="Export formats">
        <p className="text-xs text-white/50">
          Variables: <code className="font-mono">{"{speakerName}"}</code>, <code className="font-mono">{"{text}"}</code>,{" "}
          <code className="font-mono">{"{timestamp}"}</code>
        </p>
        <label className="block">
          <span className="mb-1 block text-sm text-white/90">Plain text / copy template</span>
          <textarea
            rows={3}
            value={form.exportTemplate}
            onChange={(e) => set("exportTemplate", e.target.value)}
            className={`${INPUT} font-mono`}
          />
        </label>
        <label className="block">
          <span className="mb-1 block text-sm text-white/90">Word document template</span>
          <textarea
            rows={3}
            value={form.exportTemplateWord}
            onChange={(e) => set("exportTemplateWord", e.target.value)}
            className={`${INPUT} font-mono`}
          />
        </label>
        <CheckboxField
          label="Blank line between speaker blocks"
          note="Applies to export output"
          checked={form.exportBlankLineBetweenParagraphs}
          onChange={(v) => set("exportBlankLineBetweenParagraphs", v)}
        />
      </SettingsSection>

      <SettingsSection title="Experimental features" note="Saved for future releases; not yet applied to the processing pipeline.">
        <CheckboxField
          label="Summaries (glossary document)"
          note="Coming soon — generate glossary-oriented summaries"
          noteClass="text-amber-300/80"
          checked={form.enableSummariesGlossary}
          onChange={(v) => set("enableSummariesGlossary", v)}
        />
        <CheckboxField
          label="Guess speaker names"
          note="Coming soon — infer speaker labels from context"
          noteClass="text-amber-300/80"
          checked={form.guessSpeakerNames}
          onChange={(v) => set("guessSpeakerNames", v)}
        />
      </SettingsSection>

      <div className="flex justify-end">
        <button type="button" onClick={() => void save()} disabled={load.state !== "loaded" || saving} className={PRIMARY_BUTTON}>
          Save settings
        </button>
      </div>
    </SettingsLayout>
  );
}
