// The proofreader's Debug tab in the real program over a stored 4-channel hearing: an
// administrator opens it from the command palette, the reference text next to the audio is
// loaded by itself and compared line by line with the transcript, as plain text and in the
// export form, and a changed file is loaded again on request.
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { makeAudio, makeProjectRoot, makeWords } from "../../bench/proofreader/hearing.mjs";
import { savePageShot } from "../lib/app.js";
import { QEB_INVOKE, must, startAppIn } from "../lib/fixtures.js";
import { openPastChannelGate } from "../lib/proofreader.js";

const SECONDS = 120;

// The cloud account's status, as the service tells a platform administrator; nothing else answers.
function startAdminStatusService() {
  const server = http.createServer((req, res) => {
    const admin = req.method === "GET" && req.url?.startsWith("/api/v1/status");
    res.writeHead(admin ? 200 : 404, { "content-type": "application/json" });
    res.end(admin ? JSON.stringify({ isPlatformSuperAdmin: true, memberCount: 1, org: { id: "org_1", name: "Registry" } }) : '{"error":"not_found"}');
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve({ baseUrl: `http://127.0.0.1:${server.address().port}`, stop: () => new Promise((r) => server.close(r)) })));
}

const pre = (browser, heading) =>
  browser.execute((h) => [...document.querySelectorAll("[data-debug-tab] .font-semibold")].find((el) => el.textContent === h)?.parentElement.querySelector("pre")?.textContent ?? null, heading);

const diffParts = (browser) =>
  browser.execute(() => {
    const box = [...document.querySelectorAll("[data-debug-tab] .font-semibold")].find((el) => el.textContent === "Diff (reference vs app)").parentElement.querySelector("pre");
    return [...box.children].map((s) => ({ kind: s.className.includes("green") ? "added" : s.className.includes("red") ? "removed" : "common", text: s.textContent }));
  });

describe("Debug tab over a stored hearing", () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "qeb-e2e-debug-"));
  let app;
  let cloud;
  let referenceFile;
  const words = makeWords(300, SECONDS);
  before(async () => {
    const audio = makeAudio(path.join(root, "audio"), SECONDS);
    makeProjectRoot(root, { seconds: SECONDS, words, audio, invokeBin: QEB_INVOKE });
    referenceFile = audio.mix.replace(/\.mp3$/, ".debug.txt");
    // A stored transcript file: only its fullText is the reference.
    fs.writeFileSync(referenceFile, JSON.stringify({ fullText: "the witness said something else", words: [{ word: "ignored" }] }));
    cloud = await startAdminStatusService();
    app = await startAppIn(root, { env: { KAVRI_BASE_URL: cloud.baseUrl, QEB_SECRET_SCOPE: `e2e-debug-${process.pid}` } });
    await must(app, "kavri_store_api_key", { key: "kv_e2e_admin_key" });
    await must(app, "save_setting", { key: "kavri.adminModeEnabled", value: "1" });
    // The top bar reads the stored choice when it starts: start the page again.
    await app.browser.refresh();
    await app.browser.waitUntil(() => app.browser.execute(() => typeof window.__QEB__ === "object" && document.readyState === "complete"), { timeout: 15_000 });
    await openPastChannelGate(app, "t1");
  });
  after(async () => {
    await app?.close();
    await cloud?.stop();
    fs.rmSync(root, { recursive: true, force: true });
  });

  it("opens from the palette, loads the reference next to the audio and shows the differences", async () => {
    const { browser } = app;
    await (await browser.$("[data-app-navbar]")).click({ x: 0, y: 0 });
    await browser.keys(["Control", "k"]);
    const input = await browser.$('input[placeholder^="Type a command…"]');
    await input.waitForExist({ timeout: 5000 });
    await input.setValue("compare panel");
    await browser.keys(["Enter"]);
    await browser.waitUntil(async () => (await pre(browser, "Reference")) === "the witness said something else", {
      timeout: 10_000,
      timeoutMsg: "the Debug tab did not show the reference next to the audio",
    });
    const text = await browser.execute(() => document.querySelector("[data-debug-tab]").innerText);
    assert.ok(text.includes(`Reference: ${referenceFile}`), text);
    const app_ = words.map((w) => w.word).join(" ");
    assert.equal(await pre(browser, "App (fullText)"), app_);
    assert.deepEqual(await diffParts(browser), [
      { kind: "removed", text: "the witness said something else" },
      { kind: "added", text: app_ },
    ]);
    await savePageShot(browser, "proofreader-debug-compare");
  });

  it("compares the export form with a changed file loaded again on request", async () => {
    const { browser } = app;
    await browser.execute(() => {
      const select = document.querySelector("[data-debug-tab] select");
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, "exportFormatted");
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await browser.waitUntil(async () => (await pre(browser, "App (export)")) !== null, { timeout: 5000, timeoutMsg: "no export form" });
    const exported = (await pre(browser, "App (export)")).split("\n");
    assert.ok(exported.length >= 4, exported.join("\n"));
    const changed = exported.slice();
    changed[1] = "Someone: words nobody said";
    fs.writeFileSync(referenceFile, changed.join("\n"));
    await (await browser.$("button=Load .debug.txt")).click();
    await browser.waitUntil(async () => (await pre(browser, "Reference")) === changed.join("\n"), { timeout: 10_000, timeoutMsg: "the file was not loaded again" });
    const parts = await diffParts(browser);
    assert.deepEqual(
      parts.filter((p) => p.kind !== "common").map((p) => [p.kind, p.text.trim()]),
      [
        ["removed", changed[1]],
        ["added", exported[1]],
      ],
    );
    assert.ok(parts.some((p) => p.kind === "common" && p.text.startsWith(exported[0])), JSON.stringify(parts));
    await savePageShot(browser, "proofreader-debug-export");
  });
});
