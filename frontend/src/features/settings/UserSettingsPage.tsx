import { errorText } from "@qeb/pipeline/errors";
import { useEffect, useState, useSyncExternalStore } from "react";
import { Link } from "react-router";
import { useDesktopApi } from "@/api/NativeContext";
import { useCloudSync } from "@/features/sync";
import { APP_VERSION } from "@/shared/lib/version";
import { AboutDialog } from "./AboutDialog";
import { LoadFailure } from "./LoadFailure";
import { CheckboxField, FieldRow, INPUT, SettingsLayout, SettingsSection } from "./SettingsLayout";
import { SaveButton, useSettingsSave, type SettingsLoad } from "./settingsSave";
import { userFormFrom, withUserForm, type UserForm } from "./settingsForm";

/** Shown until the stored row has been read (and kept if that fails, with saving switched off). */
export const EXAMPLE_EMAIL = "user@example.com";

export const CLEAR_DB_CONFIRM =
  "This will permanently delete all local database data (including transcripts and settings). This cannot be undone.\n\nContinue?";

export function UserSettingsPage() {
  const api = useDesktopApi();
  const cloud = useCloudSync();
  const admin = useSyncExternalStore(cloud.subscribeAdminMode, cloud.getAdminMode);
  const [form, setForm] = useState<UserForm>({ email: EXAMPLE_EMAIL, replicateToken: "", hfToken: "", debug: false });
  const [load, setLoad] = useState<SettingsLoad>({ state: "loading" });
  const [clearing, setClearing] = useState(false);
  const [aboutOpen, setAboutOpen] = useState(false);

  useEffect(() => {
    let live = true;
    api.getUserSettings().then(
      (stored) => {
        if (!live) return;
        setForm(userFormFrom(stored));
        setLoad({ state: "loaded" });
      },
      (err: unknown) => {
        if (!live) return;
        console.error("Failed to load user settings", err);
        setLoad({ state: "failed", message: errorText(err) });
      },
    );
    // Admin mode: whether this account may switch it on. Failures leave the switch as it was.
    void (async () => {
      await cloud.loadAdminMode();
      try {
        if (await cloud.hasKavriApiKey()) {
          const status = await api.kavriGetStatus();
          if (live) cloud.setAdminModeAllowed(status?.isPlatformSuperAdmin === true);
        } else if (live) {
          cloud.setAdminModeAllowed(false);
        }
      } catch {
        // offline or signed out: keep the current state
      }
    })();
    return () => {
      live = false;
    };
  }, [api, cloud]);

  const set = <K extends keyof UserForm>(key: K, value: UserForm[K]) => setForm((f) => ({ ...f, [key]: value }));

  const { save, canSave } = useSettingsSave(load, (stored) => withUserForm(stored, form), { saved: "Settings saved", logFailure: "Failed to save user settings" });

  const clearDatabase = async () => {
    if (!window.confirm(CLEAR_DB_CONFIRM)) return;
    setClearing(true);
    try {
      await api.clearLocalDatabase();
      window.alert("Local database cleared successfully.");
    } catch (err) {
      console.error("Failed to clear local database", err);
      window.alert("Failed to clear local database. See console for details.");
    } finally {
      setClearing(false);
    }
  };

  return (
    <SettingsLayout page="settings-user" title="User Settings" subtitle="Manage your personal preferences and API credentials">
      {load.state === "failed" && <LoadFailure message={load.message} />}
      <SettingsSection title="Account">
        <FieldRow label="Email">
          <input type="email" value={form.email} placeholder="you@example.com" onChange={(e) => set("email", e.target.value)} className={INPUT} />
        </FieldRow>
      </SettingsSection>

      <SettingsSection title="API Tokens">
        <FieldRow label="Replicate API Token" note="Used for audio transcription services">
          <TokenInput value={form.replicateToken} placeholder="r8_..." onChange={(v) => set("replicateToken", v)} />
        </FieldRow>
        <FieldRow label="HuggingFace API Token" note="Used for model access and inference">
          <TokenInput value={form.hfToken} placeholder="hf_..." onChange={(v) => set("hfToken", v)} />
        </FieldRow>
      </SettingsSection>

      <SettingsSection title="Preferences">
        <CheckboxField
          label="Enable Debug Console"
          note="Show detailed logging and debugging information"
          checked={form.debug}
          onChange={(v) => set("debug", v)}
        />
        {admin.allowed && (
          <CheckboxField
            label="Enable Admin Mode"
            note="Shows platform-admin-only desktop tools (debug + waveform telemetry). Requires a platform admin account."
            checked={admin.enabled}
            onChange={(v) => cloud.setAdminModeEnabled(v)}
          />
        )}
      </SettingsSection>

      <p className="text-sm text-white/55">
        Export templates and default processing recipe are in{" "}
        <Link to="/settings/transcripts" className="text-sky-300 underline-offset-2 hover:underline">
          Settings → Transcripts
        </Link>
        .
      </p>

      <SaveButton label="Save Settings" enabled={canSave} onSave={save} />

      <SettingsSection title="Danger Zone" note="Clear all local app data stored in the SQLite database." danger>
        <button
          type="button"
          onClick={() => void clearDatabase()}
          disabled={clearing}
          className="rounded-md border border-red-500/60 px-4 py-2 text-sm text-red-200 hover:bg-red-500/15 disabled:opacity-50"
        >
          {clearing ? "Clearing..." : "Clear DB"}
        </button>
      </SettingsSection>

      <footer className="flex items-center justify-between border-t border-white/10 pt-4 text-xs text-white/40">
        <span>{`Qeb II desktop v${APP_VERSION}`}</span>
        <button type="button" onClick={() => setAboutOpen(true)} className="text-sky-300/80 hover:text-sky-200 hover:underline">
          About Qeb II
        </button>
      </footer>
      <AboutDialog isOpen={aboutOpen} onClose={() => setAboutOpen(false)} />
    </SettingsLayout>
  );
}

/** A token: hidden as typed, never completed or spell-checked by the web view. */
function TokenInput({ value, placeholder, onChange }: { value: string; placeholder: string; onChange(value: string): void }) {
  return (
    <input
      type="password"
      autoComplete="off"
      spellCheck={false}
      value={value}
      placeholder={placeholder}
      onChange={(e) => onChange(e.target.value)}
      className={`${INPUT} font-mono`}
    />
  );
}
