import { errorText } from "@qeb/pipeline/errors";
import { useEffect, useState, useSyncExternalStore } from "react";
import { Link } from "react-router";
import { useDesktopApi } from "@/api/NativeContext";
import { useCloudSync } from "@/features/sync";
import { APP_VERSION } from "@/shared/lib/version";
import { AboutDialog } from "./AboutDialog";
import { LoadFailure } from "./LoadFailure";
import { CheckboxField, INPUT, PRIMARY_BUTTON, SettingsLayout, SettingsSection } from "./SettingsLayout";
import { userFormFrom, withUserForm, type UserForm } from "./settingsForm";

/** Shown until the stored row has been read (and kept if that fails, with saving switched off). */
export const EXAMPLE_EMAIL = "user@example.com";

export const CLEAR_DB_CONFIRM =
  "This will permanently delete all local database data (including transcripts and settings). This cannot be undone.\n\nContinue?";

type Load = { state: "loading" } | { state: "loaded" } | { state: "failed"; message: string };

export function UserSettingsPage() {
  const api = useDesktopApi();
  const cloud = useCloudSync();
  const admin = useSyncExternalStore(cloud.subscribeAdminMode, cloud.getAdminMode);
  const [form, setForm] = useState<UserForm>({ email: EXAMPLE_EMAIL, replicateToken: "", hfToken: "", debug: false });
  const [load, setLoad] = useState<Load>({ state: "loading" });
  const [saving, setSaving] = useState(false);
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

  const save = async () => {
    // Never after a failed load: the placeholders would replace the stored e-mail and tokens.
    if (load.state !== "loaded") return;
    setSaving(true);
    try {
      const stored = await api.getUserSettings();
      await api.updateUserSettings(withUserForm(stored, form));
      window.alert("Settings saved");
    } catch (err) {
      // The error only: the settings hold tokens.
      console.error("Failed to save user settings", err);
      window.alert("Save failed, see console");
    } finally {
      setSaving(false);
    }
  };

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
        <label className="block">
          <span className="mb-1 block text-sm text-white/90">Email</span>
          <input
            type="email"
            value={form.email}
            placeholder="you@example.com"
            onChange={(e) => set("email", e.target.value)}
            className={INPUT}
          />
        </label>
      </SettingsSection>

      <SettingsSection title="API Tokens">
        <label className="block">
          <span className="mb-1 block text-sm text-white/90">Replicate API Token</span>
          <input
            type="password"
            autoComplete="off"
            spellCheck={false}
            value={form.replicateToken}
            placeholder="r8_..."
            onChange={(e) => set("replicateToken", e.target.value)}
            className={`${INPUT} font-mono`}
          />
        </label>
        <p className="-mt-3 text-xs text-white/45">Used for audio transcription services</p>
        <label className="block">
          <span className="mb-1 block text-sm text-white/90">HuggingFace API Token</span>
          <input
            type="password"
            autoComplete="off"
            spellCheck={false}
            value={form.hfToken}
            placeholder="hf_..."
            onChange={(e) => set("hfToken", e.target.value)}
            className={`${INPUT} font-mono`}
          />
        </label>
        <p className="-mt-3 text-xs text-white/45">Used for model access and inference</p>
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

      <div className="flex justify-end">
        <button type="button" onClick={() => void save()} disabled={load.state !== "loaded" || saving} className={PRIMARY_BUTTON}>
          Save Settings
        </button>
      </div>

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
