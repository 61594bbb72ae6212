// The window keeps answering while a command waits on something slow (a keyring daemon that
// has stopped under a settings read), and closing the window never cuts off a save under way.
// The program runs in a project root of its own (its database is found from the working
// directory) with a keyring of this file's own.
// e2e-alone: stops and swaps the session's keyring daemon, which every other file's program uses.
import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { QEB_INVOKE, makeProjectRootDir, startAppFrom } from "../lib/fixtures.js";

function keyringPid() {
  const out = execFileSync("gdbus", [
    "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
    "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", "org.freedesktop.secrets",
  ]).toString();
  return Number(out.match(/uint32 (\d+)/)[1]);
}

function startKeyring(home) {
  spawnSync("bash", ["-c", 'echo "" | gnome-keyring-daemon --replace --unlock --components=secrets >/dev/null 2>&1'], {
    env: { ...process.env, HOME: home },
    stdio: "ignore",
  });
  for (let i = 0; i < 100; i++) {
    try {
      return keyringPid();
    } catch {
      spawnSync("sleep", ["0.1"]);
    }
  }
  throw new Error("the keyring daemon did not come up");
}

describe("a stalled keyring", () => {
  const root = makeProjectRootDir("qeb-e2e-root-");
  const keyringHome = path.join(root, "keyring-home");
  let app;
  let keyring;

  before(async () => {
    fs.mkdirSync(keyringHome);
    keyring = startKeyring(keyringHome);
    app = await startAppFrom(root, { env: { QEB_SECRET_SCOPE: `e2e-${process.pid}` } });
  });
  after(async () => {
    try {
      process.kill(keyring, "SIGCONT");
      process.kill(keyring, "SIGTERM");
    } catch {
      // already gone
    }
    await app?.close();
    // Later test files on this session bus save tokens: give them back the run's own keyring.
    if (process.env.QEB_KEYRING_HOME) startKeyring(process.env.QEB_KEYRING_HOME);
    fs.rmSync(root, { recursive: true, force: true });
  });

  it("does not stop the page from answering another command", async () => {
    // A settings row, so that the read has tokens to look up.
    assert.deepEqual(await app.invoke("update_user_settings", { settings: { email: "clerk@court.example" } }), {
      ok: true,
      value: null,
    });
    process.kill(keyring, "SIGSTOP");
    try {
      await app.browser.execute(() => {
        window.__settingsRead = "pending";
        window.__QEB__.invoke("get_user_settings").then(
          () => (window.__settingsRead = "answered"),
          (e) => (window.__settingsRead = e),
        );
      });
      // While the read waits on the keyring, the page is answered and its own script runs.
      assert.deepEqual(await app.invoke("qeb_test_slow_echo", { ms: 0, value: "still here" }), {
        ok: true,
        value: "still here",
      });
      assert.deepEqual(await app.invoke("plugin:app|version", {}), { ok: true, value: "2.2.0" });
      assert.equal(await app.browser.execute(() => window.__settingsRead), "pending");
    } finally {
      process.kill(keyring, "SIGCONT");
    }
    // The read ends on its own: it fails with the keyring's time-out text (never with empty tokens).
    await app.browser.waitUntil(async () => (await app.browser.execute(() => window.__settingsRead)) !== "pending", {
      timeout: 20_000,
      timeoutMsg: "the settings read never ended",
    });
    const outcome = await app.browser.execute(() => window.__settingsRead);
    assert.ok(
      outcome === "answered" || /^The desktop secret store cannot be used: /.test(outcome),
      `unexpected outcome: ${outcome}`,
    );
  });
});

describe("closing the window", () => {
  const root = makeProjectRootDir("qeb-e2e-root-");
  const db = path.join(root, "prisma", "qeb.db");
  after(() => fs.rmSync(root, { recursive: true, force: true }));

  it("lets a save under way land before the program ends", async () => {
    // A transcript to save into, made before the program starts.
    execFileSync(QEB_INVOKE, ["get_all_transcripts"], { cwd: root, env: { ...process.env, HOME: root } });
    execFileSync("sqlite3", [
      db,
      "INSERT INTO simple_transcripts (id, filename, status, created_at) VALUES ('t1', 'h.mp3', 'COMPLETED', '2024-05-01T10:00:00+00:00');",
    ]);
    const app = await startAppFrom(root);
    // Another writer holds the database for a moment, so the save is still waiting when the
    // window goes.
    const holder = spawn("sqlite3", [db], { stdio: ["pipe", "ignore", "ignore"] });
    holder.stdin.end("BEGIN IMMEDIATE;\nINSERT INTO settings (key, value) VALUES ('holder', '1');\n.shell sleep 2\nCOMMIT;\n");
    const holderDone = new Promise((resolve) => holder.once("exit", resolve));
    await new Promise((r) => setTimeout(r, 300));
    await app.browser.execute(() => {
      window.__QEB__.invoke("update_transcript_data", { id: "t1", fullText: "final words", rawJson: '["final words"]' });
    });
    // The page's calls reach the program in order: once a later one is answered, the save has
    // been taken on.
    assert.deepEqual(await app.invoke("qeb_test_slow_echo", { ms: 0, value: "after the save" }), {
      ok: true,
      value: "after the save",
    });
    // Closed as a person closes it (ending the driver's session would stop the program at once):
    // the window waits for the save, then the program ends by itself.
    await app.browser.execute(() => setTimeout(() => window.close(), 0));
    assert.equal(await app.exited(30_000), true, "the program did not end after its window was closed");
    await app.close();
    await holderDone;
    const stored = execFileSync("sqlite3", [db, "SELECT full_text FROM simple_transcripts WHERE id = 't1'"]).toString();
    assert.equal(stored, "final words\n");
  });
});
