// The page frame in the real program: start screen, routes and reload, the debug console,
// ".qeb" packages named on the command line, and the dark theme.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { describe, it } from "node:test";
import { Key } from "webdriverio";
import { savePageShot, screenshotStaticPage, startApp } from "../lib/app.js";

const currentPage = (browser) => browser.execute(() => document.querySelector("[data-page]")?.dataset.page ?? null);

async function waitForPage(browser, name) {
  await browser.waitUntil(async () => (await currentPage(browser)) === name, {
    timeout: 10_000,
    timeoutMsg: `page "${name}" did not show (showing ${await currentPage(browser)})`,
  });
}

const consoleLines = (browser, needle) =>
  browser.execute(
    (n) => [...document.querySelectorAll("[data-debug-console] li")].map((li) => li.textContent).filter((t) => t.includes(n)),
    needle,
  );

const location = (browser) => browser.execute(() => ({ path: window.location.pathname, hash: window.location.hash }));

async function toggleDebugConsole(browser) {
  await browser.keys([Key.Ctrl, "d"]);
}

describe("page frame", () => {
  it("starts on the transcripts list, keeps a settings route over a reload, shows logged lines, and is dark", async () => {
    const app = await startApp();
    try {
      const { browser } = app;
      await waitForPage(browser, "transcripts");
      assert.deepEqual(await location(browser), { path: "/transcripts", hash: "" });
      await savePageShot(browser, "transcripts");

      // In-page navigation changes the history path, never the hash.
      await (await browser.$("a=Settings")).click();
      await waitForPage(browser, "settings-transcripts");
      await savePageShot(browser, "settings-transcripts");
      assert.deepEqual(await location(browser), { path: "/settings/transcripts", hash: "" });

      // A deep path loaded afresh (typed, or restored by a reload) gets the page and its route.
      await browser.url(await browser.execute(() => new URL("/settings/user", location.href).href));
      await waitForPage(browser, "settings-user");
      await browser.refresh();
      await waitForPage(browser, "settings-user");
      assert.deepEqual(await location(browser), { path: "/settings/user", hash: "" });
      await browser.url(await browser.execute(() => new URL("/transcripts/t-e2e", location.href).href));
      await waitForPage(browser, "proofreader");
      await savePageShot(browser, "proofreader");
      await browser.back();
      await waitForPage(browser, "settings-user");

      await browser.execute(() => console.log("frame-e2e marker 42"));
      await toggleDebugConsole(browser);
      await browser.waitUntil(async () => (await consoleLines(browser, "frame-e2e marker 42")).length === 1, {
        timeout: 5_000,
        timeoutMsg: "the logged line did not show in the debug console",
      });
      assert.match((await consoleLines(browser, "frame-e2e marker 42"))[0], /\[FE\] \[log\]\s*frame-e2e marker 42$/);
      await toggleDebugConsole(browser);
      assert.equal(await browser.execute(() => document.querySelector("[data-debug-console]") === null), true);

      // The theme's background, hsl(0 0% 18%), is rgb(46, 46, 46) on screen (below the settings menu).
      const shot = path.join(app.home, "frame.png");
      await screenshotStaticPage(browser, shot);
      await savePageShot(browser, "frame-settings-user");
      const pixel = execFileSync("convert", [shot, "-format", "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]", "-crop", "1x1+100+500", "info:"])
        .toString()
        .trim();
      assert.equal(pixel, "46,46,46");

      // The shortcuts overlay: a modal dialog listing the keymap's shortcuts, opened by Shift+?
      // (never while typing), holding the focus until "Close" gives it back.
      const overlay = () =>
        browser.execute(() => {
          const dialog = document.querySelector('[role="dialog"]');
          return dialog
            ? { items: dialog.querySelectorAll("li").length, focusInside: dialog.contains(document.activeElement) }
            : null;
        });
      await browser.execute(() => {
        const field = document.createElement("input");
        field.id = "e2e-field";
        document.querySelector("main").appendChild(field);
        field.focus();
      });
      await browser.keys([Key.Shift, "?"]);
      assert.equal(await browser.execute(() => document.getElementById("e2e-field").value), "?");
      assert.equal(await overlay(), null);
      await browser.execute(() => {
        document.getElementById("e2e-field").remove();
        document.activeElement?.blur();
      });
      await browser.keys([Key.Shift, "?"]);
      await browser.waitUntil(async () => (await overlay()) !== null, { timeout: 5_000, timeoutMsg: "Shift+? did not open the overlay" });
      assert.deepEqual(await overlay(), { items: 9, focusInside: true });
      await savePageShot(browser, "shortcuts-overlay");
      await browser.keys([Key.Escape]);
      assert.notEqual(await overlay(), null);
      await (await browser.$("button=Close")).click();
      await browser.waitUntil(async () => (await overlay()) === null, { timeout: 5_000, timeoutMsg: "Close did not close the overlay" });
    } finally {
      await app.close();
    }
  });

  it("asks once to open a .qeb package named on the command line", async () => {
    const app = await startApp({ args: ["/tmp/qeb-e2e-hearing.qeb"] });
    try {
      const { browser } = app;
      await waitForPage(browser, "transcripts");
      await toggleDebugConsole(browser);
      await browser.waitUntil(async () => (await consoleLines(browser, "Failed to open .qeb package:")).length > 0, {
        timeout: 5_000,
        timeoutMsg: "no attempt to open the package was logged",
      });
      // Moving between pages neither takes nor opens it again.
      await (await browser.$("a=Recipes")).click();
      await waitForPage(browser, "recipes");
      await (await browser.$("a=Transcripts")).click();
      await waitForPage(browser, "transcripts");
      const attempts = await consoleLines(browser, "Failed to open .qeb package:");
      assert.equal(attempts.length, 1);
      // The named package does not exist, so the one call fails with the importer's own text.
      assert.match(attempts[0], /Failed to open \.qeb package: .*No such file or directory \(os error 2\)$/);
    } finally {
      await app.close();
    }
  });
});
