// The overview bar's peaks when none are stored: the file's bytes from the first source that
// answers (the shell's read of a file-server or file:// path, a blob or http fetch, the file path),
// decoded in the page and folded into a min/max envelope. Only for short files: a multi-hour file
// decoded in the page would take gigabytes, so the proofreader always passes stored peaks.

import { useEffect, useState } from "react";
import type { EnvelopePeaks } from "./waveformMath";

/** How the bar gets bytes and decodes them; replaceable in tests. */
export interface WaveformBarLoader {
  /** The shell's whole-file read; the desktop shell permits no folder, so it rejects. */
  readFileBytes(path: string): Promise<ArrayBuffer>;
  fetch(url: string): Promise<Response>;
  /** Decodes in a new audio context, closed afterwards. */
  decode(bytes: ArrayBuffer): Promise<{ channels: Float32Array[]; duration: number }>;
}

export const browserBarLoader: WaveformBarLoader = {
  readFileBytes: () => Promise.reject(new Error("file read not permitted")),
  fetch: (url) => fetch(url),
  async decode(bytes) {
    const ctx = new AudioContext();
    try {
      const buf = await ctx.decodeAudioData(bytes.slice(0));
      const channels = Array.from({ length: buf.numberOfChannels }, (_, i) => buf.getChannelData(i));
      return { channels, duration: buf.duration };
    } finally {
      void ctx.close().catch(() => {});
    }
  },
};

/** The `path` of a local file server URL, or null. */
export function isLocalFileServerUrl(url: string): string | null {
  try {
    const u = new URL(url);
    if (u.pathname !== "/files" || (u.hostname !== "127.0.0.1" && u.hostname !== "localhost")) return null;
    return u.searchParams.get("path");
  } catch {
    return null;
  }
}

/** Bins of the mean of the first two channels (the first twice for mono). */
export function envelope(channels: Float32Array[], bins: number): { min: Float32Array; max: Float32Array } {
  const left = channels[0] ?? new Float32Array(0);
  const right = channels[1] ?? left;
  const n = left.length;
  const block = Math.floor(n / bins) || 1;
  const min = new Float32Array(bins).fill(1);
  const max = new Float32Array(bins).fill(-1);
  for (let i = 0; i < bins; i++) {
    const end = Math.min(i * block + block, n);
    for (let k = i * block; k < end; k++) {
      const v = (left[k]! + right[k]!) / 2;
      if (v < min[i]!) min[i] = v;
      if (v > max[i]!) max[i] = v;
    }
  }
  return { min, max };
}

export type BarPeaksStatus = "idle" | "fetching" | "decoding" | "ready" | "error";

interface LoadSteps {
  current(): boolean;
  /** Bytes → peaks; marks the decoding step. */
  decodeBytes(bytes: ArrayBuffer): Promise<EnvelopePeaks>;
  /** A URL's bytes, with a download percentage when asked and the size is known. */
  fetchBytes(url: string, withProgress: boolean): Promise<ArrayBuffer>;
  setStatus(s: BarPeaksStatus): void;
}

/** Each source that may give the file's bytes, in the order they are tried; each failure is
 *  logged (while the load is current) and passed on, so the next one is tried. */
function sourceAttempts(s: string, filePath: string | null | undefined, loader: WaveformBarLoader, k: LoadSteps): (() => Promise<EnvelopePeaks>)[] {
  const attempt = (run: () => Promise<EnvelopePeaks>, log: (error: unknown) => void) => async () => {
    try {
      return await run();
    } catch (error) {
      if (k.current()) log(error);
      throw error;
    }
  };
  const attempts: (() => Promise<EnvelopePeaks>)[] = [];
  const serverPath = s ? isLocalFileServerUrl(s) : null;
  if (serverPath !== null) {
    attempts.push(
      attempt(
        async () => {
          k.setStatus("fetching");
          return k.decodeBytes(await loader.readFileBytes(serverPath));
        },
        (error) => console.warn("WaveformBar: reading the file-server file through the shell failed; fetching it next", { embeddedServerPath: serverPath, error }),
      ),
    );
  }
  if (s.startsWith("file://")) {
    attempts.push(
      attempt(
        async () => k.decodeBytes(await loader.readFileBytes(s.slice("file://".length))),
        (error) => console.warn("WaveformBar: fs/decode from file:// src failed; attempting fetch", { src: s, error }),
      ),
    );
  }
  if (s.startsWith("blob:")) {
    attempts.push(
      attempt(
        async () => k.decodeBytes(await k.fetchBytes(s, false)),
        (error) => console.warn("WaveformBar: blob URL fetch/decode failed", { src: s, filePath, error }),
      ),
    );
  }
  attempts.push(
    attempt(
      async () => {
        console.log("WaveformBar: fetching audio for waveform", { src: s });
        if (!/^https?:/i.test(s)) throw new Error("non-http-src");
        return k.decodeBytes(await k.fetchBytes(s, true));
      },
      (error) => console.warn("WaveformBar: fetching or decoding by URL failed; reading the file next", { src: s, filePath, error }),
    ),
  );
  if (filePath || s.startsWith("asset://")) {
    let path = "";
    attempts.push(
      attempt(
        async () => {
          path = filePath || assetFilePath(s);
          return k.decodeBytes(await loader.readFileBytes(path));
        },
        (error) => console.error("WaveformBar: fs/decode failed", { filePath: path, error }),
      ),
    );
  }
  return attempts;
}

/** The file path inside an asset:// URL (its host part dropped). */
function assetFilePath(s: string): string {
  const rest = s.slice("asset://".length);
  const slash = rest.indexOf("/");
  const path = decodeURIComponent(slash < 0 ? rest : rest.slice(slash + 1));
  return path.startsWith("file://") ? path.slice("file://".length) : path;
}

async function readBody(res: Response, length: number, onProgress: (percent: number) => void): Promise<ArrayBuffer> {
  const reader = res.body!.getReader();
  const parts: Uint8Array[] = [];
  let received = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    parts.push(value);
    received += value.length;
    onProgress(Math.min(100, Math.floor((received / length) * 100)));
  }
  const all = new Uint8Array(received);
  let at = 0;
  for (const p of parts) {
    all.set(p, at);
    at += p.length;
  }
  return all.buffer;
}

export interface DecodedPeaks {
  decoded: EnvelopePeaks | null;
  status: BarPeaksStatus;
  progress: number | null;
  error: string | null;
}

/** Decodes the file in the page unless peaks are given (or required); a load whose source has
 *  changed meanwhile leaves no trace. */
export function useDecodedPeaks(o: {
  src: string | null | undefined;
  filePath: string | null | undefined;
  precomputed: unknown;
  requirePrecomputed: boolean;
  width: number;
  loader: WaveformBarLoader;
}): DecodedPeaks {
  const { src, filePath, precomputed, requirePrecomputed, width, loader } = o;
  const [decoded, setDecoded] = useState<EnvelopePeaks | null>(null);
  const [status, setStatus] = useState<BarPeaksStatus>("idle");
  const [progress, setProgress] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (precomputed) return;
    if (requirePrecomputed) {
      setDecoded(null);
      setStatus("idle");
      return;
    }
    let current = true;
    setError(null);
    setDecoded(null);
    setStatus("idle");
    const bins = Math.min(1200, Math.max(100, width));
    const steps: LoadSteps = {
      current: () => current,
      setStatus,
      async decodeBytes(bytes) {
        if (!current) throw new Error("superseded");
        setStatus("decoding");
        setProgress(null);
        const audio = await loader.decode(bytes);
        const env = envelope(audio.channels, bins);
        console.log("WaveformBar: decoded OK", { duration: Number(audio.duration.toFixed(3)), bins, samples: audio.channels[0]?.length ?? 0 });
        return { ...env, duration: audio.duration };
      },
      async fetchBytes(url, withProgress) {
        const res = await loader.fetch(url);
        if (!res.ok) throw new Error(`HTTP ${res.status}`);
        const length = Number(res.headers.get("content-length") ?? 0);
        if (withProgress) {
          setStatus("fetching");
          setProgress(res.body && length > 0 ? 0 : null);
          if (res.body && length > 0) return readBody(res, length, (p) => current && setProgress(p));
        }
        return res.arrayBuffer();
      },
    };
    const s = src ?? "";
    const fail = (message: string, detail: Record<string, unknown>) => {
      if (!current) return;
      setError("Waveform failed to load");
      console.error(message, detail);
      setStatus("error");
    };

    void (async () => {
      try {
        for (const attempt of sourceAttempts(s, filePath, loader, steps)) {
          if (!current) return;
          try {
            const result = await attempt();
            if (!current) return;
            setDecoded(result);
            setStatus("ready");
            setProgress(100);
            return;
          } catch {
            // next source
          }
        }
        fail("WaveformBar: failed to load waveform after all strategies", { src: s, filePath });
      } catch (e) {
        fail("WaveformBar: unexpected error", { src: s, filePath, error: e });
      }
    })();
    return () => {
      current = false;
    };
  }, [src, width, filePath, precomputed, requirePrecomputed, loader]);

  return { decoded, status, progress, error };
}
