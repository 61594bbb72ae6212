// An `invoke` backed by the real native commands: a long-lived `qeb-invoke --serve`
// child process (one JSON request per line in, one reply or event per line out).
// For tests and benchmarks that prove the pipeline against the real back end;
// the program itself talks to the shell's bridge instead.

import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { createInterface } from "node:readline";
import type { PipelineInvoke } from "../invoke.ts";

export interface ServeEvent {
  event: string;
  payload: unknown;
}

export interface ServeInvoke {
  invoke: PipelineInvoke;
  /** Every event line, in arrival order. */
  events: ServeEvent[];
  /** Native process id, for resource measurements. */
  pid: number;
  /** Commands sent so far, by name (counts only; arguments are never kept). */
  counts: Map<string, number>;
  /** Ends the input, waits for running commands and jobs, and resolves with the exit code. */
  close(): Promise<number | null>;
}

export interface ServeInvokeOptions {
  binary: string;
  cwd: string;
  env: NodeJS.ProcessEnv;
}

interface Pending {
  resolve(value: unknown): void;
  reject(reason: unknown): void;
}

export function startServeInvoke(options: ServeInvokeOptions): ServeInvoke {
  const child: ChildProcessWithoutNullStreams = spawn(options.binary, ["--serve"], {
    cwd: options.cwd,
    env: options.env,
    stdio: ["pipe", "pipe", "pipe"],
  });
  const pending = new Map<number, Pending>();
  const events: ServeEvent[] = [];
  const counts = new Map<string, number>();
  let nextId = 1;
  let exited: string | null = null;
  let stderrTail = "";

  child.stderr.on("data", (chunk: Buffer) => {
    stderrTail = (stderrTail + chunk.toString("utf8")).slice(-2000);
  });
  createInterface({ input: child.stdout }).on("line", (line) => {
    let msg: Record<string, unknown>;
    try {
      msg = JSON.parse(line) as Record<string, unknown>;
    } catch {
      return; // debug log output shares standard output; it is not ours to parse
    }
    if (typeof msg.event === "string") {
      events.push({ event: msg.event, payload: msg.payload });
      return;
    }
    if (typeof msg.id !== "number") return;
    const p = pending.get(msg.id);
    if (!p) return;
    pending.delete(msg.id);
    // Like the shell's bridge: the value, or a rejection with the plain error text.
    if (msg.ok === true) p.resolve(msg.value);
    else p.reject(typeof msg.error === "string" ? msg.error : "unknown error");
  });
  const done = new Promise<number | null>((resolve) => {
    child.on("close", (code) => {
      exited = `qeb-invoke --serve exited (code ${code})${stderrTail ? `: ${stderrTail.trim()}` : ""}`;
      for (const p of pending.values()) p.reject(exited);
      pending.clear();
      resolve(code);
    });
  });

  const invoke: PipelineInvoke = (command, args) =>
    new Promise((resolve, reject) => {
      if (exited) {
        reject(exited);
        return;
      }
      const id = nextId++;
      counts.set(command, (counts.get(command) ?? 0) + 1);
      pending.set(id, { resolve, reject });
      child.stdin.write(`${JSON.stringify({ id, command, args: args ?? {} })}\n`);
    });

  return {
    invoke,
    events,
    pid: child.pid ?? -1,
    counts,
    close() {
      child.stdin.end();
      return done;
    },
  };
}
