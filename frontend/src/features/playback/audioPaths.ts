// Rules over the audio paths a transcript stores: which are recorder files, which the web view can
// play, which chunk paths are left-overs of an earlier run, and which channel of a file holds a
// given recorder channel.

import { isTrmPath } from "@/domain/audioFiles/fileInfo";

export { isTrmPath };

/** Which channel of `path` holds recorder channel `channelIndex`: a channel's own file holds it as
 *  its only channel; a recorder file holds every channel at its own position. */
export function decodeChannelFor(path: string, channelIndex: number): number {
  return isTrmPath(path.trim()) ? channelIndex : 0;
}

const DECODABLE = /\.(mp3|m4a|wav|aac|ogg|flac|webm)(\?.*)?$/i;

export function isBrowserDecodable(path: string): boolean {
  return DECODABLE.test(path);
}

/** A chunk of an earlier run, cut into a temporary folder that may be gone. */
export function isStaleTempMixChunk(path: string): boolean {
  const p = path.replace(/\\/g, "/");
  if (!p.includes("qeb_chunks_")) return false;
  return (
    p.includes("/var/folders/") ||
    p.startsWith("/tmp/") ||
    p.includes("/tmp/") ||
    /(^|\/)windows\/temp(\/|$)/i.test(p) ||
    /(^|\/)local\/temp(\/|$)/i.test(p)
  );
}

/** A leading "file://" removed, then the surrounding white space. */
export function cleanAudioPath(path: string): string {
  return (path.startsWith("file://") ? path.slice("file://".length) : path).trim();
}

/** A path on this machine (not a web, blob, app-scheme or asset address), without "file://"; or null. */
export function localAudioPath(value: string | null | undefined, appScheme?: string): string | null {
  if (typeof value !== "string") return null;
  const t = value.trim();
  if (!t) return null;
  if (/^https?:\/\//i.test(t) || t.startsWith("blob:") || t.startsWith("asset://")) return null;
  if (appScheme && t.startsWith(`${appScheme}://`)) return null;
  return t.startsWith("file://") ? t.slice("file://".length) : t;
}

/** The last component of a path, after "/" and after "\". */
export function baseName(path: string): string {
  const slash = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return path.slice(slash + 1);
}
