// What kind of file a path names, decided from the path text alone (nothing touches the disk):
// format, TRM tests, audio and subtitle picking and pairing, the tips shown for a selection,
// the format badge's look and the built-in recipe choices.

export interface AudioFileInfo {
  extension: string;
  isTRM: boolean;
  isMultiChannel?: boolean;
  canPlayDirectly: boolean;
  needsConversionForAPI: boolean;
}

export const SUPPORTED_AUDIO_EXTENSIONS = ["trm", "mp3", "m4a", "wav"] as const;

export interface SubtitlePair {
  audioPath: string;
  subtitlePath: string;
}

export interface RecipeChoice {
  id: string;
  label: string;
  description: string;
}

export const RECIPE_CHOICES: readonly RecipeChoice[] = [
  {
    id: "standard-transcription",
    label: "Standard transcription",
    description: "TRM 4-channel split, activity scanning, and multi-channel controls",
  },
  {
    id: "default-transcription",
    label: "Default transcription",
    description: "Convert audio to MP3 and transcribe with WhisperX",
  },
  {
    id: "full-context-transcription",
    label: "Full context transcription",
    description: "Extended context pipeline for long-form audio",
  },
];

export const DEFAULT_RECIPE_ID = "standard-transcription";

/** The text after the last "." of the whole path, lower-cased (the whole path when it has none). */
export function pathExtension(path: string): string {
  const at = path.lastIndexOf(".");
  return (at < 0 ? path : path.slice(at + 1)).toLowerCase();
}

const PLAYABLE: Record<string, { needsConversionForAPI: boolean }> = {
  trm: { needsConversionForAPI: true },
  mp3: { needsConversionForAPI: false },
  m4a: { needsConversionForAPI: true },
  wav: { needsConversionForAPI: true },
  aac: { needsConversionForAPI: true },
};

export function audioFileInfo(path: string): AudioFileInfo {
  if (!path) return { extension: "", isTRM: false, canPlayDirectly: false, needsConversionForAPI: false };
  const extension = pathExtension(path);
  const isTRM = extension === "trm";
  const playable = Object.prototype.hasOwnProperty.call(PLAYABLE, extension) ? PLAYABLE[extension] : undefined;
  return {
    extension,
    isTRM,
    ...(isTRM ? { isMultiChannel: true } : {}),
    canPlayDirectly: playable !== undefined,
    needsConversionForAPI: playable ? playable.needsConversionForAPI : true,
  };
}

export const isTrmPath = (path: string | null | undefined): boolean => !!path && audioFileInfo(path).isTRM;

export const isSubtitlePath = (path: string): boolean => {
  const ext = audioFileInfo(path).extension;
  return ext === "srt" || ext === "vtt";
};

/** The last path segment without its extension (a leading "." is part of the name). */
export function fileBaseName(path: string): string {
  const segments = path.split(/[\\/]/);
  const name = segments[segments.length - 1] ?? "";
  const at = name.lastIndexOf(".");
  return at > 0 ? name.slice(0, at) : name;
}

/** The last path segment (split on "/" and "\"). */
export function fileNameOf(path: string): string {
  const segments = path.split(/[\\/]/);
  return segments[segments.length - 1] ?? "";
}

export const filterAudioPaths = (paths: readonly string[]): string[] =>
  paths.filter((p) => (SUPPORTED_AUDIO_EXTENSIONS as readonly string[]).includes(audioFileInfo(p).extension));

/** The first audio path (in order) with a subtitle file of the same base name beside it. */
export function findSubtitlePair(paths: readonly string[]): SubtitlePair | null {
  const audio = filterAudioPaths(paths);
  const subtitles = paths.filter(isSubtitlePath);
  if (audio.length === 0 || subtitles.length === 0) return null;
  for (const audioPath of audio) {
    const base = fileBaseName(audioPath);
    const subtitlePath = subtitles.find((s) => fileBaseName(s) === base);
    if (subtitlePath !== undefined) return { audioPath, subtitlePath };
  }
  return null;
}

export interface TranscriptLike {
  filename?: string | null;
  fileUrl?: string | null;
  sourceFilePath?: string | null;
  channelFiles?: string | null;
}

const inTrmSplitFolder = (p: unknown) => typeof p === "string" && p !== "" && (p.includes("/trm_split/") || p.includes("\\trm_split\\"));

export function isTrmTranscript(transcript: TranscriptLike | null | undefined): boolean {
  if (!transcript) return false;
  if (isTrmPath(transcript.filename) || isTrmPath(transcript.fileUrl) || isTrmPath(transcript.sourceFilePath)) return true;
  const text = transcript.channelFiles;
  if (typeof text !== "string" || text.trim() === "") return false;
  try {
    const files = JSON.parse(text) as { allMixPath?: unknown; channelPaths?: unknown } | null;
    if (!files || typeof files !== "object") return false;
    if (inTrmSplitFolder(files.allMixPath)) return true;
    return Array.isArray(files.channelPaths) && files.channelPaths.some(inTrmSplitFolder);
  } catch {
    return false;
  }
}

/** The recording a transcript was made from, for showing what it is: the kept source path (a
 *  TRM stays a TRM after its mix is made), else the playable file, else the split's mix or its
 *  first channel; null when none is known or the channel files do not parse. */
export function recordingPath(transcript: TranscriptLike | null | undefined): string | null {
  if (!transcript) return null;
  const given = (p: unknown): p is string => typeof p === "string" && p !== "";
  if (given(transcript.sourceFilePath)) return transcript.sourceFilePath;
  if (given(transcript.fileUrl)) return transcript.fileUrl;
  const text = transcript.channelFiles;
  if (!given(text)) return null;
  try {
    const files = JSON.parse(text) as { allMixPath?: unknown; channelPaths?: unknown } | null;
    if (!files || typeof files !== "object") return null;
    if (given(files.allMixPath)) return files.allMixPath;
    if (Array.isArray(files.channelPaths) && given(files.channelPaths[0])) return files.channelPaths[0];
  } catch {
    /* no recording known */
  }
  return null;
}

export function conversionTip(path: string): string {
  const info = audioFileInfo(path);
  if (info.isTRM) {
    return "TRM file detected. Can play directly in browser (4-channel AAC). Will auto-convert to MP3 when sending to external APIs.";
  }
  if (info.canPlayDirectly && !info.needsConversionForAPI) return "Ready to play. No conversion needed.";
  if (info.canPlayDirectly) return "Can play directly in browser. Will convert to MP3 for external APIs.";
  return "May need conversion for playback or API use.";
}

export function recommendRecipeForFile(path: string): string | null {
  return isTrmPath(path)
    ? "TRM detected (4-channel). For per-channel control and best transcriptions, use Standard or Full Context."
    : null;
}

export function describeFileSelection(paths: readonly string[]): { hasTrm: boolean; tip: string | null } {
  const firstTrm = paths.find((p) => isTrmPath(p));
  const first = firstTrm ?? paths[0];
  return { hasTrm: firstTrm !== undefined, tip: first === undefined ? null : recommendRecipeForFile(first) };
}

export type BadgeSize = "sm" | "md" | "lg";

export interface FormatBadgeLook {
  text: string;
  tooltip: string;
  colorClass: string;
  isTRM: boolean;
}

const BADGE_COLOURS: Record<string, string> = {
  trm: "bg-emerald-500/20 text-emerald-400 border-emerald-500/30",
  mp3: "bg-blue-500/20 text-blue-400 border-blue-500/30",
  m4a: "bg-purple-500/20 text-purple-400 border-purple-500/30",
  wav: "bg-cyan-500/20 text-cyan-400 border-cyan-500/30",
  aac: "bg-teal-500/20 text-teal-400 border-teal-500/30",
};
const GREY = "bg-gray-500/20 text-gray-400 border-gray-500/30";
const AUDIO_EXTENSIONS = ["mp3", "m4a", "wav", "aac", "flac", "ogg", "webm"];

/** Text, tooltip and colour of the format badge of a path (null for an empty path). */
export function formatBadgeLook(path: string): FormatBadgeLook | null {
  if (!path) return null;
  const info = audioFileInfo(path);
  const ext = info.extension;
  let text: string;
  if (info.isTRM) text = info.isMultiChannel ? "TRM (4ch)" : "TRM";
  else if (ext === "") text = "Audio";
  else if (AUDIO_EXTENSIONS.includes(ext)) text = ext === "mp3" ? "Audio (MP3)" : `Audio (${ext.toUpperCase()})`;
  else text = ext.toUpperCase();
  const tooltip = info.isTRM
    ? "TRM — multi-channel recorder format"
    : `Source audio (${ext || "unknown"}) — may be converted to MP3 in the pipeline`;
  const colorClass = info.isTRM ? BADGE_COLOURS.trm! : (BADGE_COLOURS[ext] ?? GREY);
  return { text, tooltip, colorClass, isTRM: info.isTRM };
}
