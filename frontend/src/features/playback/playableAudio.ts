// Which stored path a player loads (a preferred path, a channel's file, the mix or the imported
// file) and the URL an audio element loads it from. Never throws: every failure is a console line
// and null, and the caller shows its own message.

import { cleanAudioPath, isBrowserDecodable, isStaleTempMixChunk, isTrmPath } from "./audioPaths";
import { readChannelFiles } from "./channelConfig";

export interface PlayableTranscript {
  channelFiles?: string | null;
  fileUrl?: string | null;
}

export interface PlayableAudioOptions {
  preferredPath?: string | null;
  channelIndex?: number | null;
}

export interface PlayableAudioResolver {
  filePathToUrl(path: string): Promise<string>;
  filePathToBlobUrl(path: string): Promise<string>;
}

type Log = Pick<Console, "info" | "warn">;

const TAG = "[qeb:fe] getPlayableAudioUrl";

/** The stored path a player loads (see the file's head), cleaned; null when there is none. */
export function playableAudioPath(
  transcript: PlayableTranscript | null | undefined,
  options: PlayableAudioOptions,
  log: Log = console,
): string | null {
  const hasChannel = typeof options.channelIndex === "number";
  const label = hasChannel ? `channel ${options.channelIndex}` : "main";
  const cf = readChannelFiles(transcript?.channelFiles);
  const channelPaths = cf.channelPaths ?? [];
  const fallback = cf.allMixPath ?? (typeof transcript?.fileUrl === "string" ? transcript.fileUrl : null);

  let chosen: string | null = null;
  const preferred = options.preferredPath;
  if (typeof preferred === "string" && preferred !== "") {
    chosen = preferred;
    if (!hasChannel && isStaleTempMixChunk(cleanAudioPath(preferred))) {
      log.warn(`${TAG} main: ignoring stale temp mix-chunk path; use allMixPath / fileUrl`);
      chosen = fallback;
    }
  } else if (hasChannel && typeof channelPaths[options.channelIndex!] === "string") {
    chosen = channelPaths[options.channelIndex!]!;
  } else {
    chosen = fallback;
  }

  if (!hasChannel && chosen && isTrmPath(cleanAudioPath(chosen)) && channelPaths.length > 0) {
    const decodable = channelPaths.find((p) => isBrowserDecodable(cleanAudioPath(p)));
    if (decodable) {
      log.info(`${TAG} main: TRM → first browser-decodable channel file`, decodable);
      chosen = decodable;
    } else {
      log.warn(`${TAG} main: TRM but no mp3/wav/m4a channelPaths yet — HTML audio may fail until split completes`);
    }
  }

  if (!chosen) {
    log.warn(`${TAG} no path`, label, transcript);
    return null;
  }
  return cleanAudioPath(chosen);
}

export async function getPlayableAudioUrl(
  transcript: PlayableTranscript | null | undefined,
  options: PlayableAudioOptions,
  files: PlayableAudioResolver,
  log: Log = console,
): Promise<string | null> {
  const hasChannel = typeof options.channelIndex === "number";
  const label = hasChannel ? `channel ${options.channelIndex}` : "main";
  try {
    const path = playableAudioPath(transcript, options, log);
    if (!path) return null;
    log.info(TAG, label, `path=${path}`);
    try {
      const url = await files.filePathToUrl(path);
      if (url) {
        log.info(TAG, label, "strategy=http ok");
        return url;
      }
    } catch (e) {
      log.warn(TAG, label, "filePathToUrl failed", e);
    }
    try {
      const url = await files.filePathToBlobUrl(path);
      if (url) {
        log.info(TAG, label, "strategy=blob ok");
        return url;
      }
    } catch (e) {
      log.warn(TAG, label, "filePathToBlobUrl failed", e);
    }
    log.warn(TAG, label, `all strategies failed path=${path}`);
    return null;
  } catch (e) {
    log.warn(TAG, label, "failed", e);
    return null;
  }
}
