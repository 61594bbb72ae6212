import type { ReactNode } from "react";
import { NavLink } from "react-router";

export const SETTINGS_LINKS: ReadonlyArray<{ label: string; to: string }> = [
  { label: "User", to: "/settings/user" },
  { label: "Transcripts", to: "/settings/transcripts" },
  { label: "Account", to: "/settings/account" },
];

/** The frame of every settings page: the settings navigation beside the page's title and body. */
export function SettingsLayout({
  title,
  subtitle,
  page,
  children,
}: {
  title: string;
  subtitle: ReactNode;
  /** The page's name for tests and tools (data-page). */
  page?: string;
  children: ReactNode;
}) {
  return (
    <div data-page={page} className="grid gap-6 md:grid-cols-[220px_minmax(0,1fr)]">
      <aside className="h-max rounded-lg border border-white/10 bg-white/[0.03] p-3">
        <h2 className="mb-2 px-2 text-[11px] font-semibold tracking-widest text-white/45 uppercase">Settings</h2>
        <nav aria-label="Settings" className="flex flex-col gap-0.5">
          {SETTINGS_LINKS.map((link) => (
            <NavLink
              key={link.to}
              to={link.to}
              end
              className={({ isActive }) =>
                `rounded-md px-2 py-1.5 text-sm ${isActive ? "bg-white/10 text-white" : "text-white/55 hover:bg-white/5 hover:text-white"}`
              }
            >
              {link.label}
            </NavLink>
          ))}
        </nav>
      </aside>
      <div className="min-w-0">
        <h1 className="text-2xl font-semibold text-white">{title}</h1>
        <p className="mt-1 text-sm text-white/50">{subtitle}</p>
        <div className="mt-6 space-y-6">{children}</div>
      </div>
    </div>
  );
}

/** One titled block of a settings page. */
export function SettingsSection({ title, note, danger, children }: { title: string; note?: string; danger?: boolean; children: ReactNode }) {
  return (
    <section
      className={`rounded-lg border p-5 ${danger ? "border-red-500/40 bg-red-500/[0.04]" : "border-white/10 bg-white/[0.03]"}`}
    >
      <h2 className={`text-base font-semibold ${danger ? "text-red-300" : "text-white"}`}>{title}</h2>
      {note && <p className="mt-1 text-sm text-white/50">{note}</p>}
      <div className="mt-4 space-y-4">{children}</div>
    </section>
  );
}

export function CheckboxField({
  label,
  note,
  checked,
  onChange,
  noteClass = "text-white/45",
}: {
  label: string;
  note: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
  noteClass?: string;
}) {
  return (
    <label className="flex items-start gap-3">
      <input
        type="checkbox"
        checked={checked}
        onChange={(e) => onChange(e.target.checked)}
        className="mt-1 h-4 w-4 accent-sky-500"
      />
      <span>
        <span className="block text-sm text-white/90">{label}</span>
        <span className={`block text-xs ${noteClass}`}>{note}</span>
      </span>
    </label>
  );
}

/** A labelled field: the label above its control, an optional note under it. */
export function FieldRow({ label, note, className = "block", children }: { label: string; note?: string; className?: string; children: ReactNode }) {
  return (
    <>
      <label className={className}>
        <span className="mb-1 block text-sm text-white/90">{label}</span>
        {children}
      </label>
      {note && <p className="-mt-3 text-xs text-white/45">{note}</p>}
    </>
  );
}

export const INPUT =
  "w-full rounded-md border border-white/15 bg-black/30 px-3 py-2 text-sm text-white placeholder:text-white/30 focus:border-sky-500 focus:outline-none disabled:opacity-50";
export const PRIMARY_BUTTON =
  "rounded-md bg-sky-600 px-4 py-2 text-sm font-medium text-white hover:bg-sky-500 disabled:cursor-not-allowed disabled:opacity-40";
