// Loading and saving shared by the settings pages: each page edits a few fields of the one stored
// settings row, so a save reads the row again just before writing and replaces only its own fields
// (what another page saved meanwhile stays). After a failed load nothing is saved: the placeholders
// shown would replace what is stored.

import { useState } from "react";
import { useDesktopApi } from "@/api/NativeContext";
import type { UserSettings } from "@/api/records";
import { PRIMARY_BUTTON } from "./SettingsLayout";

export type SettingsLoad = { state: "loading" } | { state: "loaded" } | { state: "failed"; message: string };

export function useSettingsSave(
  load: SettingsLoad,
  merge: (stored: UserSettings) => UserSettings,
  texts: { saved: string; logFailure: string },
): { saving: boolean; save(): Promise<void>; canSave: boolean } {
  const api = useDesktopApi();
  const [saving, setSaving] = useState(false);
  const save = async () => {
    if (load.state !== "loaded") return;
    setSaving(true);
    try {
      const stored = await api.getUserSettings();
      await api.updateUserSettings(merge(stored));
      window.alert(texts.saved);
    } catch (err) {
      // The error only: the row holds tokens.
      console.error(texts.logFailure, err);
      window.alert("Save failed, see console");
    } finally {
      setSaving(false);
    }
  };
  return { saving, save, canSave: load.state === "loaded" && !saving };
}

export function SaveButton({ label, enabled, onSave }: { label: string; enabled: boolean; onSave(): Promise<void> }) {
  return (
    <div className="flex justify-end">
      <button type="button" onClick={() => void onSave()} disabled={!enabled} className={PRIMARY_BUTTON}>
        {label}
      </button>
    </div>
  );
}
