// The cloud account and sync in the real program against the fake cloud service: linking this
// device through the account page (the system browser is a stub that records its address), the
// sync that follows, the top bar's summary dialog, a service that fails, the user settings'
// tokens landing in the secret store, and a debug-console copy that holds no credential.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { describe, it } from "node:test";
import { Key } from "webdriverio";
import { savePageShot, startApp } from "../lib/app.js";
import { makeProjectRootDir, startAppFrom } from "../lib/fixtures.js";
import { startFakeCloud } from "../lib/services.js";

const FAKE_KEY = "kv_live_9f8e7d6c5b4a3f2e1d0c"; // the fake service's default key
const REPLICATE_TOKEN = "r8_e2eTokenValue0123456789";
const HF_TOKEN = "hf_e2eTokenValue9876543210";

// A stand-in for the system browser: records each address it is handed.
function makeOpenerStub(root) {
  const bin = path.join(root, "bin");
  fs.mkdirSync(bin);
  const record = path.join(root, "opened.txt");
  fs.writeFileSync(path.join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`, { mode: 0o755 });
  return { bin, opened: () => (fs.existsSync(record) ? fs.readFileSync(record, "utf8").split("\n").filter(Boolean) : []) };
}

const requestLog = (file) =>
  fs.existsSync(file)
    ? fs.readFileSync(file, "utf8").split("\n").filter(Boolean).map((l) => JSON.parse(l))
    : [];
const count = (file, method, p) => requestLog(file).filter((r) => r.method === method && r.path === p).length;

const sql = (root, query) => execFileSync("sqlite3", [path.join(root, "prisma", "qeb.db"), query]).toString().trim();

const bodyText = (browser) => browser.execute(() => document.body.innerText);

async function waitForText(browser, text, timeout = 15_000) {
  await browser.waitUntil(async () => (await bodyText(browser)).includes(text), {
    timeout,
    timeoutMsg: `"${text}" did not show`,
  });
}

async function goTo(browser, route) {
  await browser.url(await browser.execute((r) => new URL(r, location.href).href, route));
}

async function acceptAlert(browser, expected) {
  let text = null;
  await browser.waitUntil(
    async () => {
      try {
        text = await browser.getAlertText();
        return true;
      } catch {
        return false;
      }
    },
    { timeout: 10_000, timeoutMsg: `no alert "${expected}"` },
  );
  assert.equal(text, expected);
  await browser.acceptAlert();
}

const syncButton = (browser) => browser.$('[data-testid="sync-button"]');

describe("cloud account and sync", () => {
  it("links the device, syncs once, shows the summary, and keeps tokens out of the database and the logs", async () => {
    const root = makeProjectRootDir("qeb-e2e-cloud-");
    const opener = makeOpenerStub(root);
    const log = path.join(root, "cloud-requests.jsonl");
    const cloud = await startFakeCloud(["--polls", "3", "--log", log]);
    const scope = `e2e-cloud-${process.pid}`;
    const app = await startAppFrom(root, {
      env: { KAVRI_BASE_URL: cloud.baseUrl, PATH: `${opener.bin}:${process.env.PATH}`, QEB_SECRET_SCOPE: scope },
    });
    try {
      const { browser } = app;
      await goTo(browser, "/settings/account");
      await waitForText(browser, "Not connected to Kavri");
      await savePageShot(browser, "account-disconnected");

      await (await browser.$("button=Connect Account")).click();
      await waitForText(browser, "Approve in your browser");
      await browser.waitUntil(async () => opener.opened().length === 1, { timeout: 10_000, timeoutMsg: "the browser stub was not called" });
      assert.match(opener.opened()[0], new RegExp(`^${cloud.baseUrl}/settings/devices\\?code=`));
      await savePageShot(browser, "account-linking");

      // The fake approves on its third poll; the page then shows the account and syncs once.
      await waitForText(browser, "Connected to Kavri", 20_000);
      assert.equal(count(log, "GET", "/api/auth/desktop/poll"), 3);
      await browser.waitUntil(async () => count(log, "POST", "/api/v1/sync/batch") === 1, {
        timeout: 15_000,
        timeoutMsg: "no batch push reached the fake",
      });
      assert.equal(count(log, "GET", "/api/v1/sync/manifest"), 1);
      const marker = () => sql(root, "SELECT value FROM settings WHERE key = 'kavri.initialSyncAt'");
      await browser.waitUntil(async () => marker() !== "", { timeout: 10_000, timeoutMsg: "the sync marker was not stored" });
      assert.match(marker(), /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d/);
      await savePageShot(browser, "account-connected");

      // The summary opens from the top bar (double-click on a clean sync).
      const button = await syncButton(browser);
      await browser.waitUntil(async () => (await button.getAttribute("title"))?.startsWith("Synced "), {
        timeout: 10_000,
        timeoutMsg: "the sync button did not report the sync",
      });
      await button.doubleClick();
      await waitForText(browser, "Cloud sync result");
      assert.match(await bodyText(browser), /accepted/i);
      await savePageShot(browser, "sync-summary-clean");
      await (await browser.$("button=Close")).click();

      // User settings: tokens typed into password fields end in the secret store, not the table.
      // In-page navigation from here on: a reload would empty the in-memory log checked below.
      await (await (await browser.$('nav[aria-label="Settings"]')).$("a=User")).click();
      await waitForText(browser, "API Tokens");
      const email = await browser.$('input[type="email"]');
      await email.setValue("clerk@court.example");
      const [replicate, hf] = await browser.$$('input[type="password"]');
      await replicate.setValue(REPLICATE_TOKEN);
      await hf.setValue(HF_TOKEN);
      await savePageShot(browser, "settings-user");
      await (await browser.$("button=Save Settings")).click();
      await acceptAlert(browser, "Settings saved");
      assert.equal(sql(root, "SELECT email, replicateToken IS NULL, hfToken IS NULL FROM user_settings"), "clerk@court.example|1|1");
      const lookup = (entry) =>
        execFileSync("secret-tool", ["lookup", "application", "com.qebii.app", "entry", entry, "scope", scope]).toString();
      assert.equal(lookup("replicateToken"), REPLICATE_TOKEN);
      assert.equal(lookup("hfToken"), HF_TOKEN);

      await (await (await browser.$('nav[aria-label="Settings"]')).$("a=Transcripts")).click();
      await waitForText(browser, "Segment length (seconds)");
      await savePageShot(browser, "settings-transcripts");

      // The debug console's copy: real log lines, and no credential among them.
      // Both of the page's ways onto the clipboard are recorded.
      await browser.execute(() => {
        const record = async (text) => {
          window.__copiedLog = text;
        };
        if (window.Clipboard) window.Clipboard.prototype.writeText = record;
        try {
          Object.defineProperty(navigator, "clipboard", { value: { writeText: record }, configurable: true });
        } catch {
          // the prototype patch above covers it
        }
        const exec = document.execCommand.bind(document);
        document.execCommand = (command, ...rest) => {
          if (command === "copy" && document.activeElement instanceof HTMLTextAreaElement) window.__copiedLog = document.activeElement.value;
          return command === "copy" ? true : exec(command, ...rest);
        };
      });
      await browser.keys([Key.Ctrl, "d"]);
      await (await browser.$("button*=Copy debug gist")).click();
      const copied = await browser.waitUntil(() => browser.execute(() => window.__copiedLog || null), {
        timeout: 5_000,
        timeoutMsg: "nothing was copied",
      });
      assert.ok(copied.includes("[qeb:sync] sync completed successfully"), "the copy holds the sync's log lines");
      for (const secret of [FAKE_KEY, REPLICATE_TOKEN, HF_TOKEN]) assert.ok(!copied.includes(secret), "a credential reached the log");
    } finally {
      await app.close();
      await cloud.stop();
      try {
        execFileSync("secret-tool", ["clear", "application", "com.qebii.app", "scope", scope]);
      } catch {
        // nothing stored
      }
      fs.rmSync(root, { recursive: true, force: true });
    }
  });

  // How a failing service shows: the fake's flags (null: nothing listens at all) and the summary's text.
  const FAILURES = [
    ["answers 500", ["--fail", "GET:/api/v1/sync/manifest:500"], "manifest — Server error 500: scripted failure"],
    ["answers garbage", ["--garbage", "GET:/api/v1/sync/manifest"], "manifest — Parse error"],
    ["refuses the key", ["--key", "kv_some_other_key"], "manifest — unauthorized"],
    ["is down", null, "manifest — Network error"],
  ];

  for (const [label, flags, message] of FAILURES) {
    it(`says so when the service ${label}, and asks again no faster than its clock`, async () => {
      const root = makeProjectRootDir("qeb-e2e-cloud-");
      const log = path.join(root, "cloud-requests.jsonl");
      const cloud = await startFakeCloud([...(flags ?? []), "--log", log]);
      const baseUrl = cloud.baseUrl;
      if (!flags) await cloud.stop(); // its port now refuses connections
      const scope = `e2e-cloud-fail-${process.pid}`;
      const app = await startAppFrom(root, { env: { KAVRI_BASE_URL: baseUrl, QEB_SECRET_SCOPE: scope } });
      try {
        const { browser } = app;
        assert.deepEqual(await app.invoke("kavri_store_api_key", { key: FAKE_KEY }), { ok: true, value: null });
        const button = await syncButton(browser);
        await button.waitForExist({ timeout: 10_000 });
        // A manual sync (or the one 3 s after start) fails; either way a click shows the dialog
        // with the error (after the manual run, or at once once the bar shows the issue).
        await browser.waitUntil(
          async () => {
            if ((await bodyText(browser)).includes("Cloud sync result")) return true;
            if (await button.isEnabled()) await button.click();
            return false;
          },
          { timeout: 30_000, interval: 1_500, timeoutMsg: "the sync summary did not open" },
        );
        const text = await bodyText(browser);
        assert.ok(text.includes(message), text);
        assert.ok(text.includes("No rows accepted in this batch."));
        await savePageShot(browser, `sync-summary-${label.replaceAll(" ", "-")}`);
        await (await browser.$("button=Close")).click();
        await browser.waitUntil(async () => (await button.getAttribute("aria-label")) === "Cloud sync had issues — view details", {
          timeout: 5_000,
          timeoutMsg: "the sync button does not show the issue",
        });
        assert.equal(await button.getAttribute("title"), "Last sync had issues — click for details");
        if (label === "answers 500") await savePageShot(browser, "topbar-sync-issue");

        if (flags) {
          // Nothing retries on its own before the five-minute clock: the count stays put. A manual
          // click can come before the start-up run (3 s after the bar mounts), so count only once that
          // run is due and nothing is running.
          await browser.waitUntil(async () => (await browser.execute(() => performance.now())) > 6_000 && (await button.isEnabled()), {
            timeout: 15_000,
            timeoutMsg: "the start-up sync did not end",
          });
          const asked = count(log, "GET", "/api/v1/sync/manifest");
          assert.ok(asked >= 1 && asked <= 2, `manifest asked ${asked} times`);
          await browser.pause(5_000);
          assert.equal(count(log, "GET", "/api/v1/sync/manifest"), asked);
          assert.equal(count(log, "POST", "/api/v1/sync/batch"), 0);
        }
        // The app stays usable: navigation works while the service fails.
        await (await browser.$("a=Recipes")).click();
        await browser.waitUntil(async () => (await browser.execute(() => location.pathname)) === "/recipes", { timeout: 5_000 });
        if (!flags) {
          // The account page names the address it could not reach (the override, not the
          // production host its texts name), above the raw error.
          await goTo(browser, "/settings/account");
          await waitForText(browser, "Something went wrong");
          const alert = await browser.execute(() => document.querySelector('[role="alert"]')?.innerText ?? "");
          assert.ok(alert.includes(`Could not reach ${baseUrl.replace(/\/$/, "")}.`), alert);
          assert.match(alert, /Network error: .*refused/i);
          await savePageShot(browser, "account-unreachable");
        }
      } finally {
        await app.close();
        await cloud.stop();
        try {
          execFileSync("secret-tool", ["clear", "application", "com.qebii.app", "scope", scope]);
        } catch {
          // nothing stored
        }
        fs.rmSync(root, { recursive: true, force: true });
      }
    });
  }
});

describe("top bar in proofreader mode", () => {
  it("shows the four chips, Tools and the export menu, publishes its height and never hides", async () => {
    const app = await startApp();
    try {
      const { browser } = app;
      await goTo(browser, "/__test/proofreader-topbar");
      // The chips flip from the defaults to the published values.
      const expected = ["R V EXAMPLE — BAIL APPLICATION", "DURATION 01:02:03", "UPLOADED 1 MAR 2026", "STATUS COMPLETED"];
      const chips = () => browser.execute(() => [...document.querySelectorAll("[data-chip-text]")].map((e) => e.textContent));
      await browser.waitUntil(async () => JSON.stringify(await chips()) === JSON.stringify(expected), {
        timeout: 10_000,
        timeoutMsg: "the title strip did not show the published values",
      });
      const heights = await browser.execute(() => ({
        prop: document.documentElement.style.getPropertyValue("--app-navbar-height"),
        header: `${document.querySelector("[data-app-navbar]").getBoundingClientRect().height}px`,
      }));
      assert.equal(heights.prop, heights.header);

      await browser.execute(() => window.scrollTo(0, 800));
      await browser.pause(400);
      assert.equal(await browser.execute(() => document.querySelector("[data-app-navbar]").hasAttribute("data-hidden")), false);
      await browser.execute(() => window.scrollTo(0, 0));
      await savePageShot(browser, "topbar-proofreader");

      await (await browser.$("button=Export")).click();
      await (await browser.$("button=Subtitles")).click();
      await browser.$('[role="menu"]').waitForExist({ timeout: 5_000 });
      await savePageShot(browser, "topbar-proofreader-export-menu");
      await browser.keys([Key.Escape]);
      assert.equal(await browser.execute(() => document.querySelector('[role="menu"]') === null), true);

      // Outside the proofreader the navigation comes back and the bar hides on a long scroll.
      await (await browser.$('button[aria-label="Go to transcripts list"]')).click();
      await browser.waitUntil(async () => (await browser.$$("a=Recipes")).length === 1, { timeout: 5_000 });
      await savePageShot(browser, "topbar-default");
    } finally {
      await app.close();
    }
  });
});
