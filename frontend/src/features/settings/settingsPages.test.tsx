import { act, fireEvent, render, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NativeProvider } from "@/api/NativeContext";
import type { UserSettings } from "@/api/records";
import { createFakeNative } from "@/test/fakeNative";
import { segmentSecondsFromInput } from "./settingsForm";
import { TranscriptSettingsPage } from "./TranscriptSettingsPage";
import { CLEAR_DB_CONFIRM, UserSettingsPage } from "./UserSettingsPage";

/** What the store answers when no row exists yet. */
const NO_ROW: UserSettings = {
  email: null,
  replicateToken: null,
  hfToken: null,
  defaultPromptId: null,
  debugConsole: false,
  exportTemplate: null,
  exportTemplateWord: null,
  exportBlankLineBetweenParagraphs: false,
  splitTrmChannels: false,
  enableChunking: false,
  prioritizeFirst20m: false,
  segmentSeconds: null,
  defaultRecipeId: null,
  enableSummariesGlossary: false,
  guessSpeakerNames: false,
  regexRecipesJson: null,
};

const SECRET = "r8_very_secret_token_value";

function mount(page: ReactNode, handlers: Parameters<typeof createFakeNative>[0] = {}, row: UserSettings = NO_ROW) {
  let stored = { ...row };
  const fake = createFakeNative({
    get_user_settings: () => ({ ...stored }),
    update_user_settings: (a) => void (stored = a!.settings as UserSettings),
    list_saved_recipes: () => [],
    kavri_get_api_key: () => null,
    get_setting: () => null,
    save_setting: () => null,
    ...handlers,
  });
  render(
    <NativeProvider native={fake.native}>
      <MemoryRouter>{page}</MemoryRouter>
    </NativeProvider>,
  );
  return { fake, stored: () => stored };
}

const flush = () => act(async () => {});
const checkbox = (name: string) => screen.getByRole("checkbox", { name: new RegExp(`^${name}`) }) as HTMLInputElement;

let alerts: string[];
beforeEach(() => {
  alerts = [];
  vi.spyOn(window, "alert").mockImplementation((m) => void alerts.push(String(m)));
});
afterEach(() => vi.restoreAllMocks());

describe("segment length input", () => {
  it.each([
    ["30", 60],
    ["", 600],
    ["0", 600],
    ["5000", 5000],
    ["90.5", 91],
    ["-5", 60],
    ["abc", 600],
    ["1e999", 600],
  ])("%j stores %d", (text, seconds) => {
    expect(segmentSecondsFromInput(text)).toBe(seconds);
  });
});

describe("TranscriptSettingsPage", () => {
  it("shows the defaults for a missing row, with the two store-false boxes unchecked, and saves a whole row", async () => {
    const { stored } = mount(<TranscriptSettingsPage />);
    await flush();
    expect((screen.getByRole("combobox") as HTMLSelectElement).value).toBe("standard-transcription");
    expect(checkbox("Enable chunking").checked).toBe(false);
    expect(checkbox("Prioritize first 20 minutes").checked).toBe(false);
    expect((screen.getByRole("spinbutton") as HTMLInputElement).value).toBe("600");
    fireEvent.change(screen.getByRole("spinbutton"), { target: { value: "90.5" } });
    fireEvent.click(screen.getByRole("button", { name: "Save settings" }));
    await flush();
    expect(alerts).toEqual(["Transcript settings saved"]);
    expect(stored()).toMatchObject({
      segmentSeconds: 91,
      exportTemplate: "{speakerName}: {text}",
      defaultRecipeId: "standard-transcription",
      enableChunking: false,
    });
  });

  it("lists saved recipes as custom choices", async () => {
    mount(<TranscriptSettingsPage />, {
      list_saved_recipes: () => [{ id: "r1", name: "Bail hearings", description: null, updatedAt: "" }],
    });
    await flush();
    const option = screen.getByRole("option", { name: "Bail hearings (custom)" }) as HTMLOptionElement;
    expect(option.value).toBe("saved:r1");
  });

  it("keeps what the user page stored: the row is read again just before the write", async () => {
    const { stored } = mount(<TranscriptSettingsPage />, {}, { ...NO_ROW, exportTemplate: "" });
    await flush();
    // An empty stored template stays empty.
    expect((screen.getByRole("textbox", { name: "Plain text / copy template" }) as HTMLTextAreaElement).value).toBe("");
    // Meanwhile the user page saved the e-mail and tokens.
    Object.assign(stored(), { email: "a@b.test", replicateToken: SECRET, hfToken: "hf_x" });
    fireEvent.click(checkbox("Guess speaker names"));
    fireEvent.click(screen.getByRole("button", { name: "Save settings" }));
    await flush();
    expect(stored()).toMatchObject({ email: "a@b.test", replicateToken: SECRET, hfToken: "hf_x", guessSpeakerNames: true });
  });

  it("refuses to save after a failed load, so stored values are never replaced by placeholders", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const { fake } = mount(<TranscriptSettingsPage />, { get_user_settings: () => Promise.reject("Secret store unavailable") });
    await flush();
    expect(screen.getByRole("alert").textContent).toContain("Secret store unavailable");
    const save = screen.getByRole("button", { name: "Save settings" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.click(save);
    await flush();
    expect(fake.callsOf("update_user_settings")).toEqual([]);
    error.mockRestore();
  });
});

describe("UserSettingsPage", () => {
  it("saves e-mail, tokens and the debug flag over the re-read row, and logs no token", async () => {
    const logged: string[] = [];
    for (const level of ["log", "info", "warn", "error", "debug"] as const) {
      vi.spyOn(console, level).mockImplementation((...a: unknown[]) => void logged.push(a.map(String).join(" ")));
    }
    const { stored } = mount(<UserSettingsPage />, {}, { ...NO_ROW, segmentSeconds: 900, hfToken: "hf_old" });
    await flush();
    const token = screen.getByLabelText("Replicate API Token") as HTMLInputElement;
    expect(token.type).toBe("password");
    expect((screen.getByLabelText("HuggingFace API Token") as HTMLInputElement).value).toBe("hf_old");
    fireEvent.change(screen.getByLabelText("Email"), { target: { value: "clerk@court.test" } });
    fireEvent.change(token, { target: { value: SECRET } });
    fireEvent.click(checkbox("Enable Debug Console"));
    fireEvent.click(screen.getByRole("button", { name: "Save Settings" }));
    await flush();
    expect(alerts).toEqual(["Settings saved"]);
    expect(stored()).toMatchObject({
      email: "clerk@court.test",
      replicateToken: SECRET,
      hfToken: "hf_old",
      debugConsole: true,
      segmentSeconds: 900,
    });
    expect(logged.join("\n")).not.toContain(SECRET);
  });

  it("a failed save logs only the error and says so", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    mount(<UserSettingsPage />, { update_user_settings: () => Promise.reject("Database is locked") });
    await flush();
    fireEvent.change(screen.getByLabelText("Replicate API Token"), { target: { value: SECRET } });
    fireEvent.click(screen.getByRole("button", { name: "Save Settings" }));
    await flush();
    expect(alerts).toEqual(["Save failed, see console"]);
    expect(JSON.stringify(error.mock.calls)).not.toContain(SECRET);
  });

  it("keeps the example e-mail and refuses to save when the load fails", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { fake } = mount(<UserSettingsPage />, { get_user_settings: () => Promise.reject("keyring locked") });
    await flush();
    expect((screen.getByLabelText("Email") as HTMLInputElement).value).toBe("user@example.com");
    expect((screen.getByRole("button", { name: "Save Settings" }) as HTMLButtonElement).disabled).toBe(true);
    expect(fake.callsOf("update_user_settings")).toEqual([]);
  });

  it.each([
    ["no key", {}, false],
    ["a key of a normal member", { kavri_get_api_key: () => "k", kavri_get_status: () => ({ isPlatformSuperAdmin: false }) }, false],
    ["a key of a platform admin", { kavri_get_api_key: () => "k", kavri_get_status: () => ({ isPlatformSuperAdmin: true }) }, true],
  ])("with %s the admin switch shown=%s", async (_l, handlers, shown) => {
    const { fake } = mount(<UserSettingsPage />, { ...handlers, get_setting: () => "true" });
    await flush();
    const box = screen.queryByRole("checkbox", { name: /^Enable Admin Mode/ }) as HTMLInputElement | null;
    expect(box !== null).toBe(shown);
    if (!box) return;
    expect(box.checked).toBe(true);
    fireEvent.click(box);
    await flush();
    expect(box.checked).toBe(false);
    expect(fake.callsOf("save_setting").at(-1)?.args).toEqual({ key: "kavri.adminModeEnabled", value: "0" });
  });

  it("Clear DB: cancelling invokes nothing; a failure says so and enables the button again", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const confirm = vi.spyOn(window, "confirm").mockReturnValueOnce(false).mockReturnValue(true);
    const { fake } = mount(<UserSettingsPage />, { clear_local_database: () => Promise.reject("Failed to delete x: busy") });
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Clear DB" }));
    expect(confirm).toHaveBeenCalledWith(CLEAR_DB_CONFIRM);
    expect(fake.callsOf("clear_local_database")).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: "Clear DB" }));
    expect(screen.getByRole("button", { name: "Clearing..." })).toHaveProperty("disabled", true);
    await flush();
    expect(fake.callsOf("clear_local_database")).toHaveLength(1);
    expect(alerts).toEqual(["Failed to clear local database. See console for details."]);
    expect(screen.getByRole("button", { name: "Clear DB" })).toHaveProperty("disabled", false);
    error.mockRestore();
  });

  it("opens the about dialog from the footer", async () => {
    mount(<UserSettingsPage />);
    await flush();
    expect(screen.getByText("Qeb II desktop v2.2.0")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "About Qeb II" }));
    expect(screen.getByRole("dialog", { name: "About" }).textContent).toContain("Version 2.2.0");
  });
});

describe.each([
  ["user page", () => <UserSettingsPage />, "Save Settings", "Failed to save user settings"],
  ["transcript page", () => <TranscriptSettingsPage />, "Save settings", "Failed to save transcript settings"],
])("saving on the %s", (_page, page, buttonName, logText) => {
  it("says a failed write failed, logs the error under the page's name, and lets the user try again", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    let fail = true;
    mount(page(), {
      update_user_settings: () => (fail ? Promise.reject("Database is locked") : null),
    });
    await flush();
    const save = screen.getByRole("button", { name: buttonName }) as HTMLButtonElement;
    fireEvent.click(save);
    await flush();
    expect(alerts).toEqual(["Save failed, see console"]);
    expect(error).toHaveBeenCalledWith(logText, "Database is locked");
    expect(save.disabled).toBe(false);
    fail = false;
    fireEvent.click(save);
    await flush();
    expect(alerts.at(-1)).toMatch(/saved$/);
  });
});
