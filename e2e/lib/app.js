// Starts the real program under WebKitWebDriver and hands out a WebdriverIO session.
// Each start gets its own driver port, file-server port and throwaway HOME, so starts never
// share state unless a test passes the same `home` on purpose.
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { remote } from "webdriverio";

export const QEB_BIN = path.resolve(process.env.QEB_BIN ?? new URL("../../build/src/app/qeb-ii", import.meta.url).pathname);

// Test files run side by side on one keyring: tokens saved by this file's programs (and by its
// qeb-invoke calls) go under a scope of its own, so files never see or clear each other's.
process.env.QEB_SECRET_SCOPE ||= `e2e-${process.pid}`;

// A session that does not come up in this time means the program did not start or did not
// enable automation; without a limit the request would hang.
const SESSION_TIMEOUT_MS = 30_000;

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on("error", reject);
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

function waitForPort(port, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  return new Promise((resolve, reject) => {
    const attempt = () => {
      const sock = net.connect(port, "127.0.0.1");
      sock.once("connect", () => {
        sock.destroy();
        resolve();
      });
      sock.once("error", () => {
        sock.destroy();
        if (Date.now() > deadline) reject(new Error(`nothing listens on port ${port}`));
        else setTimeout(attempt, 50);
      });
    };
    attempt();
  });
}

// Files run side by side; on one display without a window manager, a window that appears or
// resizes takes the keyboard focus from another file's window, whose page then sees a blur (an
// open menu closes, say). With QEB_E2E_OWN_DISPLAY=1 (run.sh sets it) the programs of each test
// file get a virtual display of the file's own, started with the file's first program.
let fileDisplay = null;
function ownDisplay() {
  fileDisplay ??= new Promise((resolve, reject) => {
    // The server picks a free display number itself and writes it once it accepts clients.
    const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"], {
      stdio: ["ignore", "ignore", "pipe", "pipe"],
    });
    const err = [];
    let written = "";
    xvfb.stderr.on("data", (d) => err.push(d.toString()));
    xvfb.stdio[3].on("data", (d) => {
      written += d.toString();
      const m = /^(\d+)\n/.exec(written);
      if (m) {
        // Up: from now on it must neither keep this file's process alive nor outlive it.
        xvfb.stdio[3].destroy();
        xvfb.unref();
        xvfb.stderr.unref();
        resolve(`:${m[1]}`);
      }
    });
    xvfb.once("error", reject);
    xvfb.once("exit", (code, signal) => reject(new Error(`the virtual display ended (${code ?? signal}): ${err.join("")}`)));
    process.once("exit", () => xvfb.kill());
    for (const sig of ["SIGINT", "SIGTERM", "SIGHUP"]) {
      process.once(sig, () => {
        xvfb.kill();
        process.kill(process.pid, sig);
      });
    }
  });
  return fileDisplay;
}

// The driver starts the program detached (it is not the driver's child), so each start marks the
// program's environment and finds it by that marker in /proc.
let startCount = 0;
const startMarker = () => `QEB_E2E_START=${process.pid}-${++startCount}`;

/** The program's process id, found by its environment marker; null when it is not running. */
function programPid(marker) {
  const binary = fs.realpathSync(QEB_BIN);
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (fs.readlinkSync(`/proc/${entry}/exe`) !== binary) continue;
      if (fs.readFileSync(`/proc/${entry}/environ`, "utf8").split("\0").includes(marker)) return Number(entry);
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return null;
}

function isRunning(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    // The state follows the command name, which may hold spaces: read after ")".
    return stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3) !== "Z";
  } catch {
    return false;
  }
}

async function waitToEnd(pid, ms) {
  const deadline = Date.now() + ms;
  while (isRunning(pid) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
  return !isRunning(pid);
}

function withTimeout(promise, ms, message) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(message)), ms);
    }),
  ]).finally(() => clearTimeout(timer));
}

// Under Xvfb without compositing the driver's screenshot waits for the page's next paint, which
// a still page never makes; a one-pixel flicker in the corner keeps paints coming meanwhile.
export async function screenshotStaticPage(browser, file) {
  await browser.execute(() => {
    const dot = document.createElement("div");
    dot.id = "e2e-paint-nudge";
    dot.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:999";
    document.body.appendChild(dot);
    let n = 0;
    const tick = () => {
      if (!dot.isConnected) return;
      dot.style.background = n++ % 2 ? "#000" : "#111";
      requestAnimationFrame(tick);
    };
    tick();
  });
  try {
    await browser.saveScreenshot(file);
  } finally {
    await browser.execute(() => document.getElementById("e2e-paint-nudge")?.remove());
  }
}

// Every page a run visits is kept as a picture under build/e2e-shots/, to be looked at by a person:
// at a small laptop's window and at a full-HD one ("<name>@1280x800.png", "<name>@1920x1080.png").
export const SHOTS_DIR = path.resolve(new URL("../../build/e2e-shots", import.meta.url).pathname);
export const SHOT_SIZES = [
  { width: 1280, height: 800 },
  { width: 1920, height: 1080 },
];

/** Sets the window's size and waits until the page has laid itself out at it. */
export async function resizeWindow(browser, width, height) {
  await browser.setWindowSize(width, height);
  await browser.waitUntil(
    () => browser.execute((w, h) => window.innerWidth === w && window.innerHeight === h, width, height),
    { timeout: 5_000, timeoutMsg: `the page did not take the window size ${width}x${height}` },
  );
  await browser.execute(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

/**
 * The box of the element `selector` once it has held still for a quarter of a second: a control
 * aimed at while the page still lays itself out (late rows above it) takes the press somewhere
 * else, as it would a user's.
 */
export async function steadyRect(browser, selector, { timeout = 10_000 } = {}) {
  const got = await browser.executeAsync(
    (sel, ms, done) => {
      const read = () => {
        const el = document.querySelector(sel);
        if (!el) return null;
        const r = el.getBoundingClientRect();
        return r.width > 0 && r.height > 0 ? { left: r.left, top: r.top, width: r.width, height: r.height } : null;
      };
      const t0 = performance.now();
      let last = read();
      let since = t0;
      const tick = () => {
        const now = performance.now();
        const r = read();
        if (!r || !last || JSON.stringify(r) !== JSON.stringify(last)) since = now;
        last = r;
        if (r && now - since >= 250) done({ rect: r });
        else if (now - t0 > ms) done({ rect: null, last });
        else requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    },
    selector,
    timeout,
  );
  if (!got.rect) throw new Error(`${selector} did not hold still within ${timeout} ms (last box ${JSON.stringify(got.last)})`);
  return got.rect;
}

/**
 * A real press and release at a point in the viewport that must fall on the element `selector`;
 * fails, naming what took the press, when the page put something else there meanwhile.
 */
export async function pressAndRelease(browser, selector, { x, y }) {
  await browser.execute(() => {
    window.__qebPress = null;
    if (window.__qebPressWatch) return;
    window.__qebPressWatch = true;
    document.addEventListener(
      "pointerdown",
      (e) => {
        const t = e.target instanceof Element ? e.target : null;
        window.__qebPress = { target: t, at: t ? `<${t.tagName.toLowerCase()} class="${t.getAttribute("class") ?? ""}">` : String(e.target) };
      },
      true,
    );
  });
  await browser.action("pointer").move({ x, y, origin: "viewport" }).down().up().perform();
  const press = await browser.execute((sel) => {
    const p = window.__qebPress;
    const el = document.querySelector(sel);
    const r = el?.getBoundingClientRect();
    return p && { on: !!el && el.contains(p.target), at: p.at, box: r && [r.left, r.top, r.width, r.height].map(Math.round).join(",") };
  }, selector);
  if (!press) throw new Error(`the press at ${x},${y} did not reach the page`);
  if (!press.on) throw new Error(`the press at ${x},${y} landed on ${press.at}, not on ${selector} (now at ${press.box})`);
}

/**
 * Clicks `play` in the page and samples the shown position for `ms`: [ms after the click, seconds]
 * pairs. The position is the `data-time` of `time`, or with `clock` its text before any "/"
 * read as h:m:s.
 */
export async function playAndFollow(browser, { play, time, clock = false, ms }) {
  return browser.executeAsync((o, done) => {
    const read = () => {
      const el = document.querySelector(o.time);
      if (!o.clock) return Number(el?.dataset.time);
      return el.textContent.split("/")[0].trim().split(":").map(Number).reduce((acc, v) => acc * 60 + v, 0);
    };
    const trace = [];
    const t0 = performance.now();
    document.querySelector(o.play).click();
    const tick = () => {
      const at = Math.round(performance.now() - t0);
      trace.push([at, read()]);
      if (at < o.ms) setTimeout(tick, 50);
      else done(trace);
    };
    tick();
  }, { play, time, clock, ms });
}

export async function savePageShot(browser, name) {
  fs.mkdirSync(SHOTS_DIR, { recursive: true });
  const before = await browser.getWindowSize();
  try {
    for (const { width, height } of SHOT_SIZES) {
      await resizeWindow(browser, width, height);
      await screenshotStaticPage(browser, path.join(SHOTS_DIR, `${name}@${width}x${height}.png`));
    }
  } finally {
    await resizeWindow(browser, before.width, before.height);
  }
}

export function makeHome() {
  return fs.mkdtempSync(path.join(os.tmpdir(), "qeb-e2e-home-"));
}

/**
 * @param {object} [o]
 * @param {string[]} [o.args]  extra command-line arguments for the program
 * @param {Record<string, string|undefined>} [o.env]  environment changes (undefined removes)
 * @param {string} [o.home]  HOME to use (kept afterwards); a fresh one (removed on close) otherwise
 * @param {number} [o.fileServerPort]
 */
export async function startApp(o = {}) {
  const ownHome = !o.home;
  const home = o.home ?? makeHome();
  const fileServerPort = o.fileServerPort ?? (await freePort());
  const driverPort = await freePort();

  const marker = startMarker();
  const [markerName, markerValue] = marker.split("=");
  const env = { ...process.env, HOME: home, [markerName]: markerValue };
  if (process.env.QEB_E2E_OWN_DISPLAY === "1") env.DISPLAY = await ownDisplay();
  delete env.XDG_DATA_HOME;
  delete env.XDG_CACHE_HOME;
  delete env.XDG_CONFIG_HOME;
  delete env.QEB_DEBUG;
  for (const [k, v] of Object.entries(o.env ?? {})) {
    if (v === undefined) delete env[k];
    else env[k] = v;
  }

  const output = [];
  const driver = spawn("WebKitWebDriver", [`--port=${driverPort}`], { env, stdio: ["ignore", "pipe", "pipe"] });
  driver.stdout.on("data", (d) => output.push(d.toString()));
  driver.stderr.on("data", (d) => output.push(d.toString()));
  const driverExited = new Promise((resolve) => driver.once("exit", resolve));

  let browser;
  try {
    await waitForPort(driverPort, 10_000);
    browser = await withTimeout(
      remote({
        hostname: "127.0.0.1",
        port: driverPort,
        logLevel: "error",
        connectionRetryCount: 0,
        connectionRetryTimeout: SESSION_TIMEOUT_MS,
        capabilities: {
          "webkitgtk:browserOptions": {
            binary: QEB_BIN,
            args: ["--automation", `--file-server-port=${fileServerPort}`, ...(o.args ?? [])],
          },
        },
      }),
      SESSION_TIMEOUT_MS,
      `no WebDriver session within ${SESSION_TIMEOUT_MS} ms; program output:\n${output.join("")}`,
    );
    await browser.waitUntil(() => browser.execute(() => typeof window.__QEB__ === "object" && document.readyState === "complete"), {
      timeout: 15_000,
      timeoutMsg: "the page and its bridge did not come up",
    });
  } catch (e) {
    driver.kill("SIGKILL");
    const started = programPid(marker);
    if (started !== null) process.kill(started, "SIGKILL");
    if (ownHome) fs.rmSync(home, { recursive: true, force: true });
    throw e;
  }
  const program = programPid(marker);

  return {
    browser,
    home,
    fileServerPort,
    /** Resolves true once the program has ended, false when it still runs after `ms`. */
    exited: (ms) => (program === null ? Promise.resolve(false) : waitToEnd(program, ms)),
    output: () => output.join(""),
    /** Calls a command from the page; resolves {ok, value} or {ok: false, reason, type}. (A result
     * object with an "error" key would read as a failed WebDriver command.) */
    invoke: (name, args) =>
      browser.execute(
        (n, a) =>
          window.__QEB__.invoke(n, a).then(
            (value) => ({ ok: true, value }),
            (reason) => ({ ok: false, reason, type: typeof reason }),
          ),
        name,
        args,
      ),
    async close() {
      try {
        await withTimeout(browser.deleteSession(), 10_000, "session did not end");
      } catch {
        // the program may already be gone
      }
      // The driver stops the program with the session (a test that wants the program's own
      // ending closes the window and calls exited() first); one still running is not left behind.
      if (program !== null && !(await waitToEnd(program, 10_000))) {
        try {
          process.kill(program, "SIGKILL");
        } catch {
          // ended meanwhile
        }
      }
      // The driver outlives its sessions; the program has ended with the session.
      driver.kill("SIGTERM");
      const exited = await withTimeout(driverExited.then(() => true), 5_000, "").catch(() => false);
      if (!exited) driver.kill("SIGKILL");
      if (ownHome) fs.rmSync(home, { recursive: true, force: true });
    },
  };
}
