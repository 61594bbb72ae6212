// Turns the paths the store keeps into addresses an audio element can load. The shell's file read
// has no permitted folder, so in the desktop program absolute paths end at the local file server,
// whose address carries the per-launch token.

import { DEFAULT_FILE_SERVER_ORIGIN } from "@/platform/bridge";

export { DEFAULT_FILE_SERVER_ORIGIN };

/** The file server's address for an absolute path; the token is appended when there is one. */
export function LOCAL_FILE_SERVER_URL(path: string, token = "", origin = DEFAULT_FILE_SERVER_ORIGIN): string {
  const url = `${origin}/files?path=${encodeURIComponent(path)}`;
  return token ? `${url}&token=${encodeURIComponent(token)}` : url;
}

const AUDIO_TYPES: Record<string, string> = {
  mp3: "audio/mpeg",
  wav: "audio/wav",
  m4a: "audio/mp4",
  trm: "audio/aac",
};

export function audioContentType(path: string): string {
  const dot = path.lastIndexOf(".");
  const ext = dot < 0 ? "" : path.slice(dot + 1).toLowerCase();
  return AUDIO_TYPES[ext] ?? "audio/*";
}

export function isAbsolutePath(p: string): boolean {
  return p.startsWith("/") || /^[A-Za-z]:[\\/]/.test(p);
}

export interface FileUrlDeps {
  /** The file server token (from the shell). */
  fileServerToken: string;
  /** The file server's origin; 127.0.0.1:17620 unless the shell runs it elsewhere. */
  fileServerOrigin?: string;
  /** The scheme the page itself is served from, without "://", e.g. "qeb". */
  appScheme?: string;
  /** The shell's whole-file read; absent when the shell offers none (then every read "fails"). */
  readFile?: (path: string) => Promise<Uint8Array | ArrayBuffer>;
  /** The shell's conversion of a relative path into a loadable URL; throws when it cannot. */
  convertFileSrc?: (input: string) => string;
  createObjectUrl?: (blob: Blob) => string;
  log?: Pick<Console, "info" | "warn">;
}

/** The local path an input names, per its scheme. Throws (URIError) on a malformed escape. */
function localPathOf(input: string, appScheme: string | undefined): string {
  if (input.startsWith("file://")) return input.slice("file://".length);
  const own = appScheme && !["asset", "http", "https", "file", "blob"].includes(appScheme) ? [appScheme] : [];
  const schemes = ["asset", ...own];
  for (const scheme of schemes) {
    const prefix = `${scheme}://`;
    if (!input.startsWith(prefix)) continue;
    const slash = input.indexOf("/", prefix.length);
    if (slash < 0) return input;
    const rest = input.slice(slash + 1);
    if (scheme === "asset" || rest.length > 0) return decodeURIComponent(rest);
    return input;
  }
  return input;
}

export function createFileUrlResolver(deps: FileUrlDeps) {
  const log = deps.log ?? console;
  const objectUrl = deps.createObjectUrl ?? ((b: Blob) => URL.createObjectURL(b));

  async function readAsObjectUrl(p: string): Promise<string> {
    if (!deps.readFile) throw new Error("file read not available");
    const bytes = await deps.readFile(p);
    const part = bytes instanceof ArrayBuffer ? bytes : new Uint8Array(bytes);
    return objectUrl(new Blob([part as BlobPart], { type: audioContentType(p) }));
  }

  function convert(input: string): string | null {
    if (!deps.convertFileSrc) return null;
    try {
      return deps.convertFileSrc(input);
    } catch {
      return null;
    }
  }

  /** Never fails except on a malformed escape in an asset or app-scheme address. */
  async function filePathToUrl(input: string): Promise<string> {
    const p = localPathOf(input, deps.appScheme);
    const trimmed = p.trim();
    if (/^https?:\/\//i.test(trimmed) || trimmed.startsWith("blob:")) return trimmed;
    if (isAbsolutePath(p)) {
      try {
        const url = await readAsObjectUrl(p);
        log.info(`[qeb:fe] filePathToUrl blob ok path=${p}`);
        return url;
      } catch {
        log.info(`[qeb:fe] filePathToUrl http fallback path=${p}`);
        return LOCAL_FILE_SERVER_URL(p, deps.fileServerToken, deps.fileServerOrigin);
      }
    }
    const converted = convert(input);
    if (converted !== null) {
      log.info(`[qeb:fe] filePathToUrl convertFileSrc path=${input}`);
      return converted;
    }
    if (input.startsWith("file://")) return input;
    log.warn(`[qeb:fe] filePathToUrl raw file:// path=${input}`);
    return `file://${input}`;
  }

  /** Always an in-memory copy of an absolute path; a read failure rejects. */
  async function filePathToBlobUrl(input: string): Promise<string> {
    const p = input.startsWith("file://") ? input.slice("file://".length) : input;
    if (!isAbsolutePath(p)) return convert(input) ?? input;
    const url = await readAsObjectUrl(p);
    log.info(`[qeb:fe] filePathToBlobUrl ok path=${p}`);
    return url;
  }

  return { filePathToUrl, filePathToBlobUrl };
}

export type FileUrlResolver = ReturnType<typeof createFileUrlResolver>;

/** The page client's conversion: an address in the page's own scheme is already loadable; the
 *  shell offers no scheme for local files, so anything else cannot be converted. */
export function appSchemeConverter(appScheme: string | undefined): (input: string) => string {
  return (input) => {
    if (appScheme && input.startsWith(`${appScheme}://`)) return input;
    throw new Error("no local file scheme");
  };
}
