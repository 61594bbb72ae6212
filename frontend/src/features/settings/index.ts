// The settings pages (user, transcripts) and the layout the account page shares.
export { SettingsLayout, SettingsSection, SETTINGS_LINKS } from "./SettingsLayout";
export { TranscriptSettingsPage } from "./TranscriptSettingsPage";
export { UserSettingsPage } from "./UserSettingsPage";
export { AboutDialog } from "./AboutDialog";
export { RECIPE_CHOICES } from "./settingsForm";
