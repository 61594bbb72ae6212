// Two programs at once, each on its own project root and asked for the same file-server port (as
// two windows of the program are): the second finds the port taken, serves on another, tells its
// page so, and both pages play their own hearing.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { makeAudio, makeProjectRoot, makeWords } from "../../bench/proofreader/hearing.mjs";
import { freePort, savePageShot } from "../lib/app.js";
import { QEB_INVOKE, startAppIn } from "../lib/fixtures.js";
import { openTranscript } from "../lib/proofreader.js";

const SECONDS = 30;

async function playsItsAudio(app) {
  await openTranscript(app, "t1");
  await app.browser.waitUntil(() => app.browser.execute(() => document.body.innerText.includes("witness")), {
    timeout: 15_000,
    timeoutMsg: "no words on the page",
  });
  await app.browser.execute(() => document.querySelector('[data-app-proofreader-control-bar] button[aria-label="Play"]').click());
  await app.browser
    .waitUntil(() => app.browser.execute(() => [...document.querySelectorAll("audio")].some((a) => a.currentTime > 0.5)), {
      timeout: 15_000,
      timeoutMsg: "the audio did not play",
    })
    .catch(async (e) => {
      const seen = await app.browser.execute(() => [...document.querySelectorAll("audio")].map((a) => `${a.src.slice(0, 40)} t=${a.currentTime} err=${a.error?.code ?? ""}`));
      throw new Error(`${e.message}: ${JSON.stringify(seen)}\n${app.output().split("\n").filter((l) => /file server|audio/i.test(l)).slice(-20).join("\n")}`);
    });
  await app.browser.execute(() => document.querySelector('button[aria-label="Pause"]')?.click());
}

/** What the page's own file server answers for `file`. */
const fetchStatus = (app, file) =>
  app.browser.execute(async (p) => {
    const { fileServerUrl, fileServerToken } = window.__QEB__;
    return (await fetch(`${fileServerUrl}/files?path=${encodeURIComponent(p)}&token=${fileServerToken}`)).status;
  }, file);

describe("two programs on two project roots", () => {
  const roots = [0, 1].map((i) => fs.mkdtempSync(path.join(os.tmpdir(), `qeb-e2e-two-${i}-`)));
  const mixes = [];
  const apps = [];
  before(async () => {
    for (const root of roots) {
      const audio = makeAudio(path.join(root, "audio"), SECONDS);
      mixes.push(audio.mix);
      makeProjectRoot(root, { seconds: SECONDS, words: makeWords(60, SECONDS), audio, invokeBin: QEB_INVOKE });
    }
    const port = await freePort();
    for (const root of roots) apps.push(await startAppIn(root, { fileServerPort: port }));
  });
  after(async () => {
    for (const app of apps) await app.close();
    for (const root of roots) fs.rmSync(root, { recursive: true, force: true });
  });

  it("the second serves on another port, and tells its page", async () => {
    const [first, second] = await Promise.all(apps.map((app) => app.browser.execute(() => window.__QEB__.fileServerUrl)));
    assert.equal(first, `http://127.0.0.1:${apps[0].fileServerPort}`);
    assert.match(second, /^http:\/\/127\.0\.0\.1:\d+$/);
    assert.notEqual(second, first);
  });

  it("both play their own hearing", async () => {
    for (const [i, app] of apps.entries()) {
      await playsItsAudio(app);
      await savePageShot(app.browser, `two-programs-${i}`);
    }
  });

  it("each serves only what its own transcripts name", async () => {
    assert.deepEqual(await Promise.all(apps.map((app, i) => fetchStatus(app, mixes[i]))), [200, 200]);
    assert.deepEqual(await Promise.all(apps.map((app, i) => fetchStatus(app, mixes[1 - i]))), [404, 404]);
    assert.deepEqual(await Promise.all(apps.map((app, i) => fetchStatus(app, path.join(roots[i], "prisma", "qeb.db")))), [404, 404]);
  });
});
