// The fake outside services as child processes for end-to-end runs. Each prints its port on the
// first line and serves on 127.0.0.1 until its standard input closes.
import { spawn } from "node:child_process";
import path from "node:path";
import readline from "node:readline";

const BUILD_DIR = path.resolve(process.env.QEB_BUILD_DIR ?? new URL("../../build", import.meta.url).pathname);

export const FAKE_AI_BIN = path.join(BUILD_DIR, "tests/ai/qeb-fake-ai-service");
export const FAKE_CLOUD_BIN = path.join(BUILD_DIR, "tests/sync/qeb-fake-cloud-service");

async function startFake(bin, args) {
  const child = spawn(bin, args, { stdio: ["pipe", "pipe", "pipe"] });
  const err = [];
  child.stderr.on("data", (d) => err.push(d.toString()));
  const lines = readline.createInterface({ input: child.stdout });
  const port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${bin} printed no port: ${err.join("")}`)), 10_000);
    lines.once("line", (l) => {
      clearTimeout(timer);
      resolve(Number(l.trim()));
    });
    child.once("error", (e) => {
      clearTimeout(timer);
      reject(e);
    });
    child.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`${bin} exited with ${code}: ${err.join("")}`));
    });
  });
  return {
    port,
    baseUrl: `http://127.0.0.1:${port}`,
    stderr: () => err.join(""),
    async stop() {
      if (child.exitCode !== null) return;
      const exited = new Promise((r) => child.once("exit", r));
      child.stdin.end();
      const t = setTimeout(() => child.kill("SIGKILL"), 3_000);
      await exited;
      clearTimeout(t);
    },
  };
}

/** The fake AI service; pass the program's flags (e.g. ["--polls", "1"]). Use its baseUrl as QEB_AI_BASE_URL. */
export function startFakeAi(args = []) {
  return startFake(FAKE_AI_BIN, args);
}

/** The fake cloud service; use its baseUrl as KAVRI_BASE_URL. */
export function startFakeCloud(args = []) {
  return startFake(FAKE_CLOUD_BIN, args);
}
