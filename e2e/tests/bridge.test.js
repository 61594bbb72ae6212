// The command bridge of the real program, seen from its own page.
import assert from "node:assert/strict";
import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp } from "../lib/app.js";
import { insertTranscript, makeEmptyProjectRoot, must, startAppIn } from "../lib/fixtures.js";

describe("command bridge", () => {
  let app;
  // A stand-in for the desktop's opener: records each call's arguments.
  const fakeBin = fs.mkdtempSync(path.join(os.tmpdir(), "qeb-e2e-bin-"));
  const opened = path.join(fakeBin, "opened.txt");
  before(async () => {
    fs.writeFileSync(path.join(fakeBin, "xdg-open"), `#!/bin/sh\nprintf '%s|%s\\n' "$#" "$1" >> "${opened}"\n`, { mode: 0o755 });
    app = await startApp({
      args: ["a.qeb", "file:///home/u/My%20Case.qeb", "-x.qeb", "a.qeb", "/notes.txt"],
      env: { PATH: `${fakeBin}:${process.env.PATH}` },
    });
  });
  after(async () => {
    await app?.close();
    fs.rmSync(fakeBin, { recursive: true, force: true });
  });

  it("hands the command-line packages to the page once", async () => {
    assert.deepEqual(await app.invoke("take_pending_qeb_open_paths", {}), { ok: true, value: ["a.qeb", "/home/u/My Case.qeb"] });
    assert.deepEqual(await app.invoke("take_pending_qeb_open_paths", {}), { ok: true, value: [] });
  });

  it("rejects with the plain error text", async () => {
    const cases = [
      ["get_adhoc_steps", { transcriptId: "x" }, "Command get_adhoc_steps not found"],
      ["get_transcript", {}, "invalid args `id` for command `get_transcript`: command get_transcript missing required key id"],
      ["plugin:window|set_title", { title: "x" }, "Command plugin:window|set_title not allowed by ACL"],
      ["plugin:fs|read_file", { path: "/etc/hostname" }, "forbidden path: /etc/hostname"],
      ["plugin:menu|new", {}, "plugin:menu|new is not supported"],
      ["read_text_file", { filePath: "/no/such/file.txt" }, "Failed to read file: No such file or directory (os error 2)"],
    ];
    for (const [name, args, reason] of cases) {
      assert.deepEqual(await app.invoke(name, args), { ok: false, reason, type: "string" }, name);
    }
  });

  it("answers the shell's window and application queries", async () => {
    assert.deepEqual(await app.invoke("plugin:window|title", {}), { ok: true, value: "QEB-II" });
    assert.deepEqual(await app.invoke("plugin:window|get_all_windows", {}), { ok: true, value: ["main"] });
    assert.deepEqual(await app.invoke("plugin:app|version", {}), { ok: true, value: "2.2.0" });
    assert.deepEqual(await app.invoke("plugin:window|is_fullscreen", {}), { ok: true, value: false });
  });

  it("delivers job progress events in order", async () => {
    const result = await app.browser.execute(async () => {
      const seen = [];
      let finish;
      const finished = new Promise((r) => (finish = r));
      const unlisten = await window.__QEB__.listen("qeb:job:progress", (e) => {
        seen.push(e.payload);
        if (["done", "failed", "cancelled"].includes(e.payload.status)) finish();
      });
      const { jobId } = await window.__QEB__.invoke("qeb_test_enqueue_job", { transcriptId: "t-e2e", steps: 3, stepMs: 20 });
      await Promise.race([finished, new Promise((r) => setTimeout(r, 10000))]);
      unlisten();
      // Nothing arrives after unlisten.
      const before = seen.length;
      await window.__QEB__.invoke("qeb_test_enqueue_job", { transcriptId: "t-e2e", steps: 1, stepMs: 1 });
      await new Promise((r) => setTimeout(r, 300));
      return { jobId, seen: seen.slice(0, before), late: seen.length - before };
    });
    assert.equal(result.late, 0, "events after unlisten");
    assert.ok(result.seen.length >= 3, `events: ${JSON.stringify(result.seen)}`);
    assert.ok(result.seen.every((s) => s.id === result.jobId && s.transcriptId === "t-e2e" && s.kind === "peaks"));
    const statuses = result.seen.map((s) => s.status);
    assert.equal(statuses[0], "pending");
    assert.equal(statuses.at(-1), "done");
    const pcts = result.seen.map((s) => s.pct);
    assert.deepEqual(pcts, [...pcts].sort((a, b) => a - b), "percentages never go back");
  });

  it("drops requests that lack this run's key", async () => {
    const outcome = await app.browser.execute(async () => {
      const post = (msg) =>
        Promise.race([
          window.webkit.messageHandlers.qeb.postMessage(msg).then((r) => ({ replied: r })),
          new Promise((r) => setTimeout(() => r("no reply"), 1000)),
        ]);
      return [await post({ c: "take_pending_qeb_open_paths", a: "{}" }), await post({ k: "0".repeat(64), c: "take_pending_qeb_open_paths", a: "{}" })];
    });
    assert.deepEqual(outcome, ["no reply", "no reply"]);
  });

  it("survives a reload while an asynchronous command is running", async () => {
    await app.browser.execute(() => {
      window.__QEB__.invoke("qeb_test_slow_echo", { ms: 1500, value: "late" });
    });
    await app.browser.refresh();
    await app.browser.waitUntil(() => app.browser.execute(() => typeof window.__QEB__ === "object"));
    await new Promise((r) => setTimeout(r, 2000));
    assert.deepEqual(await app.invoke("qeb_test_slow_echo", { ms: 1, value: "still here" }), { ok: true, value: "still here" });
  });

  it("keeps the window on its own page and sends web links to the browser", async () => {
    const { browser } = app;
    await browser.execute(() => {
      window.location.href = "https://example.com/scripted";
      for (const [id, target] of [["ext-same", ""], ["ext-new", "_blank"]]) {
        const a = document.createElement("a");
        a.id = id;
        a.href = `https://example.com/${id}`;
        if (target) a.target = target;
        a.textContent = id;
        a.style = "position:fixed;top:100px;left:100px;z-index:99999;font-size:30px;background:#fff";
        document.body.append(a);
      }
    });
    await new Promise((r) => setTimeout(r, 300));
    assert.match(await browser.getUrl(), /^qeb:\/\/localhost\//);
    for (const id of ["ext-same", "ext-new"]) {
      await browser.execute((keep) => document.querySelectorAll("a[id^=ext]").forEach((a) => (a.style.display = a.id === keep ? "" : "none")), id);
      await browser.$(`#${id}`).click();
    }
    await browser.waitUntil(() => fs.existsSync(opened) && fs.readFileSync(opened, "utf8").split("\n").length > 2, {
      timeout: 5000,
      timeoutMsg: "the links never reached the opener",
    });
    assert.deepEqual(fs.readFileSync(opened, "utf8").trim().split("\n"), [
      "1|https://example.com/ext-same",
      "1|https://example.com/ext-new",
    ]);
    assert.match(await browser.getUrl(), /^qeb:\/\/localhost\//);
    assert.equal(await browser.execute(() => typeof window.__QEB__), "object");
  });
});

describe("large arguments", () => {
  let app;
  let root;
  before(async () => {
    root = makeEmptyProjectRoot("qeb-e2e-bigargs-");
    insertTranscript(root, "t-big", "hearing.mp3", 10800);
    // The debug detail says which road the arguments took.
    app = await startAppIn(root, { env: { QEB_DEBUG: "1" } });
  });
  after(async () => {
    await app?.close();
    if (root) fs.rmSync(root, { recursive: true, force: true });
  });

  // The list escaped into the argument object, and sent as JSON text (as the page's wrapper of
  // the command sends it): either way the store keeps the page's JSON.stringify of it.
  for (const { road, options } of [
    { road: "escaped in the arguments", options: undefined },
    { road: "as JSON text", options: { jsonText: "rawJson" } },
  ]) {
    it(`stores a 30,000-word list whole, handed over as a request body ${road}`, async () => {
      const sent = await app.browser.execute(async (options) => {
        // Words of several scripts, escapes and the separators JSON.stringify leaves as they are,
        // so the text's encoding on the way is checked as well.
        const spellings = ["Yes", "Señoría", "證人", "naïve", "🙂", 'say "no"', "back\\slash", "a\u2028b\u2029", `tab\t${String.fromCharCode(1)}`];
        const words = Array.from({ length: 30000 }, (_, i) => ({
          word: spellings[i % spellings.length],
          start: i * 0.36,
          end: i * 0.36 + 0.3,
          speaker: `SPEAKER_${i % 4}`,
          confidence: 0.9,
        }));
        const rawJson = JSON.stringify(words);
        const fullText = words.map((w) => w.word).join(" ");
        const args = { id: "t-big", fullText, rawJson, renderedText: fullText };
        await window.__QEB__.invoke("update_transcript_data", args, options);
        const body = options
          ? `{"id":"t-big","fullText":${JSON.stringify(fullText)},"renderedText":${JSON.stringify(fullText)},"rawJson":${rawJson}}`
          : JSON.stringify(args);
        // Fingerprints, not the texts: the driver cannot hand every character back.
        const sha256 = async (text) =>
          Array.from(new Uint8Array(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text))), (b) =>
            b.toString(16).padStart(2, "0"),
          ).join("");
        return { chars: rawJson.length, rawJson: await sha256(rawJson), fullText: await sha256(fullText), bytes: new TextEncoder().encode(body).length };
      }, options);
      assert.ok(sent.chars > 1_000_000, `${sent.chars} characters`);
      assert.match(app.output(), new RegExp(`arguments of ${sent.bytes} bytes came by the body road`));
      const stored = await must(app, "get_transcript", { id: "t-big" });
      const sha256 = (text) => crypto.createHash("sha256").update(text, "utf8").digest("hex");
      assert.equal(sha256(stored.rawJson), sent.rawJson);
      assert.equal(sha256(stored.fullText), sent.fullText);
    });
  }

  it("refuses a list sent as JSON text that the store would refuse escaped, with the same words", async () => {
    const before = (await must(app, "get_transcript", { id: "t-big" })).rawJson;
    const refusals = await app.browser.execute(async () => {
      const many = '{"word":"x"},'.repeat(10000);
      const lists = {
        // What follows the list is part of its text, never another argument.
        "not JSON": `[${many}{"word":"y"}],"id":"t-other"`,
        // JSON.stringify escapes a lone surrogate; the store keeps no such text.
        "a lone surrogate": JSON.stringify([...JSON.parse(`[${many}{}]`), { word: String.fromCharCode(0xd800) }]),
      };
      const send = (rawJson, options) =>
        window.__QEB__.invoke("update_transcript_data", { id: "t-big", fullText: "x", rawJson }, options).then(
          () => "stored",
          (e) => e,
        );
      const out = {};
      for (const [label, rawJson] of Object.entries(lists))
        out[label] = [await send(rawJson, { jsonText: "rawJson" }), await send(rawJson, undefined)];
      return out;
    });
    for (const [label, [asJson, escaped]] of Object.entries(refusals)) {
      assert.match(asJson, /^Invalid raw_json: /, label);
      assert.equal(asJson, escaped, label);
    }
    assert.equal((await must(app, "get_transcript", { id: "t-big" })).rawJson, before);
  });

  it("takes no arguments without this run's key, by another method or from another origin", async () => {
    const outcome = await app.browser.execute(async () => {
      const url = `${location.origin}/__qeb/args`;
      const answer = (r) => r.text().then((text) => `${r.status} ${text}`);
      const failed = (e) => `failed: ${e.name}`;
      const noKey = await fetch(url, { method: "POST", body: "{}" }).then(answer, failed);
      const get = await fetch(url).then(answer, failed);
      // A frame of another origin (a sandboxed one here) gets no answer it may read.
      const frame = document.createElement("iframe");
      frame.setAttribute("sandbox", "allow-scripts");
      frame.srcdoc = `<script>fetch(${JSON.stringify(url)}, { method: "POST", body: "{}", headers: { "X-QEB-Key": "${"0".repeat(64)}" } })
        .then((r) => r.text().then((t) => parent.postMessage(r.status + " " + t, "*")), (e) => parent.postMessage("failed: " + e.name, "*"));<\/script>`;
      const fromFrame = new Promise((resolve) => addEventListener("message", (e) => resolve(e.data), { once: true }));
      document.body.append(frame);
      const framed = await Promise.race([fromFrame, new Promise((r) => setTimeout(() => r("no answer"), 5000))]);
      frame.remove();
      return { noKey, get, framed };
    });
    assert.deepEqual(outcome, {
      noKey: "403 Forbidden: without this run's invoke key",
      get: "405 Method Not Allowed: the arguments are sent with POST",
      framed: "failed: TypeError",
    });
  });
});
