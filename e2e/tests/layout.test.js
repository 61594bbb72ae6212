// The proofreader's frame at a small laptop's window (1280x800), with a long file name and a
// non-production cloud address: nothing covers anything a reviewer reads, a cut name can still be
// read on hover, and the open Mixer leaves some of the transcript in view.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { makeAudio, makeProjectRoot, makeWords } from "../../bench/proofreader/hearing.mjs";
import { resizeWindow, savePageShot } from "../lib/app.js";
import { QEB_INVOKE, startAppIn } from "../lib/fixtures.js";
import { openTranscript } from "../lib/proofreader.js";

const SECONDS = 120;
const LONG_NAME = "R v Example - bail application before Smith J, District Court Brisbane, 5 March 2026 (courtroom 4).mp3";

/** The page's boxes of the elements `selectors` name (null for one not on the page). */
const boxes = (app, selectors) =>
  app.browser.execute(
    (sel) =>
      Object.fromEntries(
        Object.entries(sel).map(([k, s]) => {
          const r = document.querySelector(s)?.getBoundingClientRect();
          return [k, r ? { left: r.left, top: r.top, right: r.right, bottom: r.bottom } : null];
        }),
      ),
    selectors,
  );
const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

describe("the proofreader's frame at 1280x800", () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "qeb-e2e-layout-"));
  let app;
  before(async () => {
    const audio = makeAudio(path.join(root, "audio"), SECONDS);
    makeProjectRoot(root, { filename: LONG_NAME, seconds: SECONDS, words: makeWords(300, SECONDS), audio, invokeBin: QEB_INVOKE });
    // Nothing listens there: the address only has to be a non-production one.
    app = await startAppIn(root, { env: { KAVRI_BASE_URL: "http://127.0.0.1:9" } });
    await resizeWindow(app.browser, 1280, 800);
    await openTranscript(app, "t1");
    // The first visit asks for channel names; a reviewer may leave that for later.
    const skip = await app.browser.$("button=Skip for now");
    await skip.waitForExist({ timeout: 15_000 });
    await skip.click();
    await app.browser.waitUntil(() => app.browser.execute(() => document.body.innerText.includes("witness")), {
      timeout: 15_000,
      timeoutMsg: "no words on the page",
    });
  });
  after(async () => {
    await app?.close();
    fs.rmSync(root, { recursive: true, force: true });
  });

  it("keeps the Matter tab off the file name and the cloud address off the chips", async () => {
    // The title chips flip in and their values animate in one after another: measure once they
    // have stood still for a moment.
    const chipBoxes = () =>
      app.browser.execute(() => JSON.stringify([...document.querySelectorAll("[data-chip]")].map((c) => c.getBoundingClientRect())));
    let last = "";
    await app.browser.waitUntil(
      async () => {
        const now = await chipBoxes();
        const still = now === last;
        last = now;
        return still;
      },
      { timeout: 5_000, interval: 150, timeoutMsg: "the title chips did not settle" },
    );
    const b = await boxes(app, {
      tab: '[data-testid="matter-drawer"] > button',
      name: "[data-app-proofreader-control-bar] > div > div",
      banner: '[data-testid="api-endpoint-banner"]',
      status: "[data-chip]:last-of-type",
    });
    for (const k of ["tab", "name", "banner", "status"]) assert.ok(b[k], `${k} is not on the page`);
    assert.ok(!overlap(b.tab, b.name), `the Matter tab ${JSON.stringify(b.tab)} covers the file name ${JSON.stringify(b.name)}`);
    assert.ok(b.name.left >= b.tab.right, "the file name starts under the Matter tab");
    const chips = await app.browser.execute(() =>
      [...document.querySelectorAll("[data-chip]")].map((c) => {
        const r = c.getBoundingClientRect();
        return { text: c.textContent, left: r.left, top: r.top, right: r.right, bottom: r.bottom };
      }),
    );
    assert.equal(chips.length, 4);
    assert.match(chips[3].text, /^STATUS/);
    for (const chip of chips) assert.ok(!overlap(b.banner, chip), `the cloud address covers the chip "${chip.text}"`);
    assert.ok(b.banner.right <= 1280 && b.banner.bottom <= (await app.browser.execute(() => document.querySelector("[data-app-navbar]").getBoundingClientRect().bottom)));
    await savePageShot(app.browser, "layout-proofreader-long-name");
  });

  it("cuts a long file name in the top bar but gives it whole on hover", async () => {
    const chip = await app.browser.execute(() => {
      const c = document.querySelector("[data-chip]");
      const text = c.querySelector("[data-chip-text]");
      return { title: c.getAttribute("title"), cut: text.scrollWidth > text.clientWidth };
    });
    assert.equal(chip.cut, true, "the name is expected to be cut at this width");
    assert.equal(chip.title, LONG_NAME);
  });

  it("leaves some of the transcript in view with the Mixer open", async () => {
    await app.browser.execute(() =>
      [...document.querySelectorAll("[data-app-sticky-proofreader-bar] button[aria-expanded]")].find((b) => b.textContent.includes("Mixer")).click(),
    );
    await app.browser.waitUntil(() => app.browser.execute(() => !document.querySelector("[data-mixer-section]").hidden), {
      timeout: 5_000,
      timeoutMsg: "the Mixer did not open",
    });
    await app.browser.execute(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const seen = await app.browser.execute(() => {
      const below = document.querySelector("[data-app-sticky-proofreader-bar]").getBoundingClientRect().bottom;
      const words = [...document.querySelectorAll("[data-proofreader-plain-transcript] [data-lexical-text]")];
      return {
        below,
        inView: words.filter((w) => {
          const r = w.getBoundingClientRect();
          return r.height > 0 && r.top >= below && r.bottom <= window.innerHeight;
        }).length,
      };
    });
    assert.ok(seen.inView > 0, `no transcript text in view under the bar (its bottom at ${seen.below} of 800)`);
    await savePageShot(app.browser, "layout-proofreader-mixer-open");
  });
});
