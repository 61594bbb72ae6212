// The window, the page it shows, the file server as the page uses it, and what persists.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { describe, it } from "node:test";
import { freePort, makeHome, startApp } from "../lib/app.js";

function stddevOfRegion(png, rect) {
  const crop = `${Math.round(rect.width)}x${Math.round(rect.height)}+${Math.round(rect.x)}+${Math.round(rect.y)}`;
  return Number(execFileSync("convert", [png, "-crop", crop, "+repage", "-colorspace", "Gray", "-format", "%[fx:standard_deviation]", "info:"]).toString());
}

// A transcript's working folder in the program's data folder: audio there is the program's own.
function ownAudioDir(home) {
  const dir = path.join(home, ".local/share/QebII/t-e2e/converted");
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

describe("window", () => {
  it("shows the page, is titled QEB-II and keeps its minimum size", async () => {
    const app = await startApp();
    try {
      const { browser } = app;
      // The product name is really drawn: a screenshot has ink where it stands. (The page may
      // fade it in, so look until it shows.)
      const shot = path.join(app.home, "page.png");
      await browser.waitUntil(
        async () => {
          const rect = await browser.execute(() => {
            const leaf = [...document.body.querySelectorAll("*")].find((e) => {
              const r = e.getBoundingClientRect();
              return e.children.length === 0 && e.textContent.includes("QEB-II") && r.width > 0 && r.height > 0;
            });
            if (!leaf) return null;
            const r = leaf.getBoundingClientRect();
            return { x: r.x, y: r.y, width: r.width, height: r.height };
          });
          if (!rect) return false;
          await browser.saveScreenshot(shot);
          return stddevOfRegion(shot, rect) > 0.02;
        },
        { timeout: 15_000, interval: 500, timeoutMsg: "the product name never showed in a screenshot" },
      );

      const initial = await browser.getWindowRect();
      assert.deepEqual([initial.width, initial.height], [1200, 800]);
      await browser.setWindowRect(null, null, 400, 300);
      const shrunk = await browser.getWindowRect();
      assert.ok(shrunk.width >= 800 && shrunk.height >= 600, `window became ${shrunk.width}x${shrunk.height}`);
      assert.deepEqual(await app.invoke("plugin:window|title", {}), { ok: true, value: "QEB-II" });
    } finally {
      await app.close();
    }
  });

  it("lets its page read its own audio through the file server, and nothing else", async () => {
    const app = await startApp();
    try {
      // A transcript's working folder in the program's data folder.
      const file = path.join(ownAudioDir(app.home), "clip é.mp3");
      fs.writeFileSync(file, Buffer.alloc(5000, 7));
      const notAudio = path.join(app.home, "notes.mp3.txt");
      fs.writeFileSync(notAudio, "private");
      const unnamed = path.join(app.home, "elsewhere.mp3");
      fs.writeFileSync(unnamed, Buffer.alloc(100, 7));
      const seen = await app.browser.execute(async (p, others) => {
        const { fileServerUrl, fileServerToken } = window.__QEB__;
        const at = (f) => `${fileServerUrl}/files?path=${encodeURIComponent(f)}`;
        const ok = await fetch(`${at(p)}&token=${fileServerToken}`);
        const body = await ok.arrayBuffer();
        const ranged = await fetch(`${at(p)}&token=${fileServerToken}`, { headers: { Range: "bytes=10-19" } });
        const refused = await fetch(at(p));
        const elsewhere = [];
        for (const o of others) elsewhere.push((await fetch(`${at(o)}&token=${fileServerToken}`)).status);
        return { status: ok.status, type: ok.headers.get("content-type"), size: body.byteLength, ranged: ranged.status, refused: refused.status, elsewhere };
      }, file, ["/etc/passwd", `${path.dirname(file)}/../../../../../../../../etc/passwd`, notAudio, unnamed]);
      assert.deepEqual(seen, { status: 200, type: "audio/mpeg", size: 5000, ranged: 206, refused: 403, elsewhere: [404, 404, 404, 404] });
    } finally {
      await app.close();
    }
  });

  it("plays local audio from the file server without a click first", async () => {
    const app = await startApp();
    try {
      // One second of 8 kHz mono 16-bit silence.
      const samples = 8000;
      const wav = Buffer.alloc(44 + samples * 2);
      wav.write("RIFF", 0);
      wav.writeUInt32LE(36 + samples * 2, 4);
      wav.write("WAVEfmt ", 8);
      wav.writeUInt32LE(16, 16);
      wav.writeUInt16LE(1, 20);
      wav.writeUInt16LE(1, 22);
      wav.writeUInt32LE(8000, 24);
      wav.writeUInt32LE(16000, 28);
      wav.writeUInt16LE(2, 32);
      wav.writeUInt16LE(16, 34);
      wav.write("data", 36);
      wav.writeUInt32LE(samples * 2, 40);
      const file = path.join(ownAudioDir(app.home), "silence.wav");
      fs.writeFileSync(file, wav);
      const outcome = await app.browser.execute(async (p) => {
        const { fileServerUrl, fileServerToken } = window.__QEB__;
        const audio = new Audio();
        audio.crossOrigin = "anonymous"; // as the page's audio graph loads it
        audio.src = `${fileServerUrl}/files?path=${encodeURIComponent(p)}&token=${fileServerToken}`;
        try {
          await audio.play();
        } catch (e) {
          return { played: false, reason: `${e.name}: ${e.message}` };
        }
        await new Promise((r) => setTimeout(r, 200));
        return { played: true, duration: audio.duration };
      }, file);
      assert.equal(outcome.played, true, outcome.reason);
      assert.ok(Math.abs(outcome.duration - 1) < 0.01, `duration ${outcome.duration}`);
    } finally {
      await app.close();
    }
  });

  it("keeps the page's local storage across restarts", async () => {
    const home = makeHome();
    try {
      let app = await startApp({ home });
      await app.browser.execute(() => localStorage.setItem("qeb-e2e", "kept"));
      await app.close();
      app = await startApp({ home });
      try {
        assert.equal(await app.browser.execute(() => localStorage.getItem("qeb-e2e")), "kept");
      } finally {
        await app.close();
      }
    } finally {
      fs.rmSync(home, { recursive: true, force: true });
    }
  });

  it("writes its log file only with QEB_DEBUG, serves on another port when its own is taken, and paints without compositing on software GL", async () => {
    const logFile = (home) => path.join(home, ".local/share/com.qebii.app/logs/QEB-II.log");
    const quiet = makeHome();
    const loud = makeHome();
    const port = await freePort();
    const blocker = net.createServer();
    await new Promise((r) => blocker.listen(port, "127.0.0.1", r));
    try {
      let app = await startApp({ home: quiet });
      await app.close();
      assert.equal(fs.existsSync(logFile(quiet)), false);

      app = await startApp({ home: loud, env: { QEB_DEBUG: "" }, fileServerPort: port });
      try {
        assert.deepEqual(await app.invoke("plugin:window|title", {}), { ok: true, value: "QEB-II" });
        // The page is sent to the port the program really has, never to whoever holds its own.
        const file = path.join(ownAudioDir(loud), "a.mp3");
        fs.writeFileSync(file, Buffer.alloc(100, 7));
        const seen = await app.browser.execute(async (p) => {
          const { fileServerUrl, fileServerToken } = window.__QEB__;
          const r = await fetch(`${fileServerUrl}/files?path=${encodeURIComponent(p)}&token=${fileServerToken}`);
          return { url: fileServerUrl, status: r.status };
        }, file);
        assert.notEqual(seen.url, `http://127.0.0.1:${port}`);
        assert.equal(seen.status, 200);
      } finally {
        await app.close();
      }
      const log = fs.readFileSync(logFile(loud), "utf8");
      assert.match(log, new RegExp(`\\[qeb:audio\\] local file server port ${port} unavailable \\(Address already in use \\(os error 98\\)\\); using a free port`));
      // The virtual display's GL is Mesa's software renderer.
      assert.match(log, /\[qeb:shell\] layer compositing off \(GL renderer: [^)]*(llvmpipe|softpipe|swrast|Software Rasterizer)/);
    } finally {
      blocker.close();
      for (const h of [quiet, loud]) fs.rmSync(h, { recursive: true, force: true });
    }
  });
});
