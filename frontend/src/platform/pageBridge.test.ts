// The page-side bridge script the shell injects (src/shell/page_bridge.js), run against a stand-in
// of the web view's message channel and fetch: which road a call takes, the order calls reach the
// shell in, and the texts a failing call rejects with.
import fs from "node:fs";
import { describe, expect, it, vi } from "vitest";

const source = fs.readFileSync(new URL("../../../src/shell/page_bridge.js", import.meta.url), "utf8");
const KEY = "k".repeat(64);
const ARGS_URL = "qeb://localhost/__qeb/args";
const BIG = "w".repeat(70 * 1024);

interface Message {
  k: string;
  c: string;
  a?: string;
  b?: string;
  r?: string;
}
interface Upload {
  url: string;
  method: string;
  key: string;
  /** The declared length in bytes. */
  length: string;
  body: string;
}
type FetchAnswer = { status: number; text: string } | "network error" | "unreadable answer" | "no answer";

/** The script injected into a fresh window. `answer` decides each upload; `reply` each message's
 *  reply envelope. Uploads answer only when `release()` is called, so a test sees what waits. */
function inject({
  withFetch = true,
  answer = (): FetchAnswer => ({ status: 200, text: "7" }),
  reply = (_m: Message): unknown => ({ ok: true, value: null }),
}: {
  withFetch?: boolean;
  answer?: (u: Upload) => FetchAnswer;
  reply?: (m: Message) => unknown;
} = {}) {
  const messages: Message[] = [];
  const uploads: Upload[] = [];
  const waiting: (() => void)[] = [];
  const win: Record<string, unknown> = {
    webkit: {
      messageHandlers: {
        qeb: {
          postMessage(m: Message) {
            messages.push({ ...m });
            return Promise.resolve().then(() => reply(m));
          },
        },
      },
    },
  };
  if (withFetch) {
    win.fetch = (
      url: string,
      init: { method: string; headers: Record<string, string>; body: string; signal?: AbortSignal },
    ) => {
      const u = {
        url,
        method: init.method,
        key: init.headers["X-QEB-Key"],
        length: init.headers["X-QEB-Length"],
        body: init.body,
      };
      uploads.push(u);
      return new Promise((resolve, reject) => {
        init.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")));
        waiting.push(() => {
          const a = answer(u);
          if (a === "network error") reject(new TypeError("Load failed"));
          else if (a === "unreadable answer")
            resolve({ ok: true, status: 200, text: () => Promise.reject(new TypeError("Load failed")) });
          else if (a !== "no answer")
            resolve({ ok: a.status >= 200 && a.status < 300, status: a.status, text: async () => a.text });
        });
      });
    };
  }
  new Function("window", `${source}({ key: ${JSON.stringify(KEY)}, argsUrl: ${JSON.stringify(ARGS_URL)} });`)(win);
  const api = win.__QEB__ as {
    invoke: (name: string, args?: unknown, options?: { jsonText?: string }) => Promise<unknown>;
  };
  const settle = () => new Promise((r) => setTimeout(r, 0));
  const release = async () => {
    await settle();
    while (waiting.length) waiting.shift()!();
    await settle();
  };
  return { api, messages, uploads, release, settle };
}

describe("the page's bridge script", () => {
  it.each([
    {
      label: "small arguments go in the message",
      withFetch: true,
      args: { id: "t1" },
      answer: undefined,
      uploaded: false,
      message: { a: '{"id":"t1"}' },
    },
    {
      label: "a large text goes ahead as a body, the message names its ticket",
      withFetch: true,
      args: { id: "t1", rawJson: `${BIG}Señoría 證人 🙂` },
      answer: undefined,
      uploaded: true,
      message: { b: "7" },
    },
    {
      label: "without fetch, a large text goes in the message",
      withFetch: false,
      args: { id: "t1", rawJson: BIG },
      answer: undefined,
      uploaded: false,
      message: { a: JSON.stringify({ id: "t1", rawJson: BIG }) },
    },
    {
      label: "a body road that fails to carry it falls back to the message",
      withFetch: true,
      args: { id: "t1", rawJson: BIG },
      answer: (): FetchAnswer => "network error",
      uploaded: true,
      message: { a: JSON.stringify({ id: "t1", rawJson: BIG }) },
    },
    {
      label: "an answer of the body road that cannot be read falls back to the message",
      withFetch: true,
      args: { id: "t1", rawJson: BIG },
      answer: (): FetchAnswer => "unreadable answer",
      uploaded: true,
      message: { a: JSON.stringify({ id: "t1", rawJson: BIG }) },
    },
  ])("$label", async ({ withFetch, args, answer, uploaded, message }) => {
    const b = inject({ withFetch, answer });
    const done = b.api.invoke("update_transcript_data", args);
    await b.release();
    await expect(done).resolves.toBeNull();
    expect(b.messages).toEqual([{ k: KEY, c: "update_transcript_data", ...message }]);
    expect(b.uploads).toEqual(
      uploaded
        ? [
            {
              url: ARGS_URL,
              method: "POST",
              key: KEY,
              length: String(Buffer.byteLength(JSON.stringify(args))),
              body: JSON.stringify(args),
            },
          ]
        : [],
    );
  });

  it("gives up a hand-over that does not end and sends the call in the message", async () => {
    vi.useFakeTimers();
    try {
      const b = inject({ answer: () => "no answer" });
      const done = b.api.invoke("update_transcript_data", { id: "t1", rawJson: BIG });
      const next = b.api.invoke("get_transcript", { id: "t1" });
      await vi.advanceTimersByTimeAsync(29_000);
      expect([b.uploads.length, b.messages]).toEqual([1, []]);
      await vi.advanceTimersByTimeAsync(1_000);
      await expect(Promise.all([done, next])).resolves.toEqual([null, null]);
      expect(b.messages.map((m) => [m.c, m.a?.length])).toEqual([
        ["update_transcript_data", JSON.stringify({ id: "t1", rawJson: BIG }).length],
        ["get_transcript", 11],
      ]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("hands calls to the shell in the order they were made, the body road's included", async () => {
    const b = inject({ answer: (u) => ({ status: 200, text: String(u.body.length) }) });
    const calls = [
      b.api.invoke("update_transcript_data", { id: "t1", rawJson: BIG }),
      b.api.invoke("update_transcript_word_counts", { id: "t1", initial: 1, finalCount: 2 }),
      b.api.invoke("update_transcript_data", { id: "t1", rawJson: `${BIG}x` }),
      b.api.invoke("get_transcript", { id: "t1" }),
    ];
    await b.settle();
    // Nothing overtakes the first upload while it is under way.
    expect(b.messages).toEqual([]);
    await b.release();
    await b.release();
    await Promise.all(calls);
    expect(b.messages.map((m) => [m.c, m.b ?? m.a])).toEqual([
      ["update_transcript_data", String(JSON.stringify({ id: "t1", rawJson: BIG }).length)],
      ["update_transcript_word_counts", '{"id":"t1","initial":1,"finalCount":2}'],
      ["update_transcript_data", String(JSON.stringify({ id: "t1", rawJson: `${BIG}x` }).length)],
      ["get_transcript", '{"id":"t1"}'],
    ]);
    // Once the road is clear, a small call goes at once again.
    void b.api.invoke("get_transcript", { id: "t2" });
    expect(b.messages).toHaveLength(5);
  });

  // A word list as the page writes it: non-ASCII, escapes, the line and paragraph separators
  // (which JSON.stringify leaves unescaped) and lone surrogates (which it escapes).
  const LIST = JSON.stringify(
    Array.from({ length: 1200 }, (_, i) => ({
      word: ["Señoría", '"quoted"\\n\ttab', "證人 🙂", "a\u2028b\u2029c", "half \ud800 \udfff", "rawJson"][i % 6],
      start: i / 3,
      speaker: i % 2 ? "rawJson" : null,
    })),
  );
  const RAW_ARGS = { id: "t1", fullText: 'say "rawJson":[1]', rawJson: LIST, renderedText: "" };
  const RAW_BODY = `{"id":"t1","fullText":"say \\"rawJson\\":[1]","renderedText":"","rawJson":${LIST}}`;

  it.each([
    {
      label: "a large JSON text goes as a JSON value, last, and the message names it",
      withFetch: true,
      args: RAW_ARGS,
      options: { jsonText: "rawJson" },
      answer: undefined,
      bodies: [RAW_BODY],
      message: { b: "7", r: "rawJson" },
    },
    {
      label: "alone, the JSON text is the object's only member",
      withFetch: true,
      args: { rawJson: LIST },
      options: { jsonText: "rawJson" },
      answer: undefined,
      bodies: [`{"rawJson":${LIST}}`],
      message: { b: "7", r: "rawJson" },
    },
    {
      label: "a small JSON text goes escaped in the message",
      withFetch: true,
      args: { id: "t1", rawJson: "[1]" },
      options: { jsonText: "rawJson" },
      answer: undefined,
      bodies: [],
      message: { a: '{"id":"t1","rawJson":"[1]"}' },
    },
    {
      label: "a named argument that is not a text goes escaped",
      withFetch: true,
      args: { id: "t1", rawJson: [BIG] },
      options: { jsonText: "rawJson" },
      answer: undefined,
      bodies: [JSON.stringify({ id: "t1", rawJson: [BIG] })],
      message: { b: "7" },
    },
    {
      label: "without fetch, the JSON text goes escaped in the message",
      withFetch: false,
      args: RAW_ARGS,
      options: { jsonText: "rawJson" },
      answer: undefined,
      bodies: [],
      message: { a: JSON.stringify(RAW_ARGS) },
    },
    {
      label: "a body road that fails to carry it falls back to the message, escaped",
      withFetch: true,
      args: RAW_ARGS,
      options: { jsonText: "rawJson" },
      answer: (): FetchAnswer => "network error",
      bodies: [RAW_BODY],
      message: { a: JSON.stringify(RAW_ARGS) },
    },
  ])("$label", async ({ withFetch, args, options, answer, bodies, message }) => {
    const b = inject({ withFetch, answer });
    const done = b.api.invoke("update_transcript_data", args, options);
    await b.release();
    await expect(done).resolves.toBeNull();
    expect(b.messages).toEqual([{ k: KEY, c: "update_transcript_data", ...message }]);
    expect(b.uploads.map((u) => [u.body, u.length])).toEqual(bodies.map((t) => [t, String(Buffer.byteLength(t))]));
    // What the shell takes as the argument's text: the page's own JSON.stringify of the list.
    for (const body of b.uploads.map((u) => u.body))
      if (message.r) expect(body.slice(body.indexOf('"rawJson":') + 10, -1)).toBe(LIST);
  });

  it.each([
    {
      label: "an upload the shell refuses: the shell's text, nothing run",
      args: { rawJson: BIG },
      answer: (): FetchAnswer => ({ status: 413, text: "The command's arguments are too large (more than 256 MB)" }),
      reply: undefined,
      text: "The command's arguments are too large (more than 256 MB)",
      sent: 0,
    },
    {
      label: "a refusal without a text: its status",
      args: { rawJson: BIG },
      answer: (): FetchAnswer => ({ status: 403, text: "" }),
      reply: undefined,
      text: "the application refused the call's arguments (status 403)",
      sent: 0,
    },
    {
      label: "a command's failure on the body road: the command's text",
      args: { rawJson: BIG },
      answer: undefined,
      reply: () => ({ ok: false, error: "Transcript not found" }),
      text: "Transcript not found",
      sent: 1,
    },
    {
      label: "a command's failure on the message road: the command's text",
      args: { id: "x" },
      answer: undefined,
      reply: () => ({ ok: false, error: "Transcript not found" }),
      text: "Transcript not found",
      sent: 1,
    },
    {
      label: "a reply of another shape",
      args: { id: "x" },
      answer: undefined,
      reply: () => 42,
      text: "invalid reply from the shell",
      sent: 1,
    },
    {
      label: "arguments that cannot be written as JSON",
      args: { n: 1n },
      answer: undefined,
      reply: undefined,
      text: "Do not know how to serialize a BigInt",
      sent: 0,
    },
  ])("rejects with plain text: $label", async ({ args, answer, reply, text, sent }) => {
    const b = inject({ answer, reply });
    const done = b.api.invoke("update_transcript_data", args).catch((e: unknown) => e);
    await b.release();
    expect(await done).toBe(text);
    expect(b.messages).toHaveLength(sent);
    // A failed call does not hold up the next one.
    const next = b.api.invoke("get_transcript", { id: "t1" }).catch(() => null);
    await b.release();
    await next;
    expect(b.messages.at(-1)?.c).toBe("get_transcript");
  });
});
