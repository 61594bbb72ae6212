// Speaker blocks without React: the paragraphs merged by speaker, filtered by channel, and kept
// as the same objects while their words are unchanged.
import type { WordJson } from "@qeb/pipeline";
import { speakerDisplayLabel } from "@/domain/words/wordDiagnostics";

export interface SpeakerParagraph {
  speaker: string;
  words: WordJson[];
  start: number;
  end: number;
}

export interface EditorBlock {
  speaker: string;
  visibleWords: WordJson[];
  rowStart: number;
  rowEnd: number;
  paragraphStartSec: number;
  refKey: string;
}

const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** A block's key: where it starts and its place. Not where it ends: words typed at a block's
 *  end move its end, and a new key remounted the block's editor under the reviewer's caret. */
const blockKey = (start: number, k: number) => `${String(start)}-${k}`;

export function mergeSameSpeakerParagraphs(paragraphs: readonly SpeakerParagraph[]): SpeakerParagraph[] {
  const out: SpeakerParagraph[] = [];
  for (const p of paragraphs) {
    const last = out[out.length - 1];
    if (last && last.speaker === p.speaker) {
      last.words = last.words.concat(p.words);
      last.end = p.end;
    } else out.push({ speaker: p.speaker, words: p.words, start: p.start, end: p.end });
  }
  return out;
}

export function isWordVisible(w: WordJson, enabled: ReadonlySet<number> | null | undefined): boolean {
  return !enabled || typeof w.channel !== "number" || enabled.has(w.channel);
}

export function buildEditorBlocks(paragraphs: readonly SpeakerParagraph[], enabled: ReadonlySet<number> | null | undefined): EditorBlock[] {
  const merged = mergeSameSpeakerParagraphs(paragraphs);
  const blocks: EditorBlock[] = [];
  merged.forEach((p, k) => {
    const visibleWords = enabled ? p.words.filter((w) => isWordVisible(w, enabled)) : p.words;
    if (visibleWords.length === 0) return;
    const first = visibleWords[0]!;
    const last = visibleWords[visibleWords.length - 1]!;
    blocks.push({
      speaker: p.speaker,
      visibleWords,
      rowStart: isNum(first.start) ? first.start : p.start,
      rowEnd: isNum(last.end) ? last.end : p.end,
      paragraphStartSec: p.start,
      refKey: blockKey(p.start, k),
    });
  });
  return blocks;
}

/** Paragraphs for a word list in which words were only replaced in place, each by one with the
 *  same speaker and channel (the listen trail's heard marks): the earlier paragraphs with just
 *  those holding a replaced word rebuilt, so a heard mark does not re-derive an hour of words.
 *  The earlier list itself when nothing was replaced; null when the change is of another kind. */
export function patchSpeakerParagraphs(
  prevWords: readonly WordJson[],
  prevParagraphs: SpeakerParagraph[],
  nextWords: readonly WordJson[],
): SpeakerParagraph[] | null {
  if (prevWords.length !== nextWords.length) return null;
  const changed: number[] = [];
  for (let i = 0; i < nextWords.length; i++) {
    const a = prevWords[i]!;
    const b = nextWords[i]!;
    if (a === b) continue;
    if (a.speaker !== b.speaker || a.channel !== b.channel) return null;
    changed.push(i);
  }
  if (changed.length === 0) return prevParagraphs;
  const offsets: number[] = [];
  let total = 0;
  for (const p of prevParagraphs) {
    offsets.push(total);
    total += p.words.length;
  }
  if (total !== prevWords.length) return null;
  const out = prevParagraphs.slice();
  let k = 0;
  for (const i of changed) {
    while (k + 1 < offsets.length && offsets[k + 1]! <= i) k++;
    const at = i - offsets[k]!;
    const cur = out[k]!;
    if (prevParagraphs[k]!.words[at] !== prevWords[i]) return null;
    const words = cur === prevParagraphs[k] ? cur.words.slice() : cur.words;
    words[at] = nextWords[i]!;
    out[k] = { speaker: cur.speaker, words, start: words[0]!.start, end: words[words.length - 1]!.end };
  }
  return out;
}

export interface EditorBlockCache {
  enabled: ReadonlySet<number> | null | undefined;
  /** By key: the paragraphs a block was formed from, and the block (null when none was shown). */
  runs: Map<string, { parts: readonly SpeakerParagraph[]; block: EditorBlock | null }>;
  /** The last build: its paragraphs and blocks, each paragraph's run, each run's first paragraph,
   *  key and place among the blocks (-1 when it shows none). */
  last: {
    paragraphs: readonly SpeakerParagraph[];
    blocks: EditorBlock[];
    runOf: Int32Array;
    runFirst: number[];
    runKey: string[];
    blockAt: number[];
  } | null;
}

export function newEditorBlockCache(): EditorBlockCache {
  return { enabled: null, runs: new Map(), last: null };
}

/** A run's block built afresh, or the one shown before when it shows the same. */
function runBlock(parts: readonly SpeakerParagraph[], enabled: ReadonlySet<number> | null | undefined, refKey: string, prev: EditorBlock | null | undefined): EditorBlock | null {
  const built = buildEditorBlocks(parts, enabled)[0];
  if (!built) return null;
  const block = { ...built, refKey };
  return prev && sameBlock(prev, block) ? prev : block;
}

/** buildEditorBlocks, keeping the block objects (so their views are skipped) of every run of
 *  paragraphs that is the same as last time, or whose shown records are all the same. */
export function buildEditorBlocksReusing(
  paragraphs: readonly SpeakerParagraph[],
  enabled: ReadonlySet<number> | null | undefined,
  cache: EditorBlockCache,
): EditorBlock[] {
  const patched = patchedBlocks(paragraphs, enabled, cache);
  if (patched) return patched;
  const sameFilter = cache.enabled === enabled;
  const runs: EditorBlockCache["runs"] = new Map();
  const blocks: EditorBlock[] = [];
  const runOf = new Int32Array(paragraphs.length);
  const runFirst: number[] = [];
  const runKey: string[] = [];
  const blockAt: number[] = [];
  let k = 0;
  for (let i = 0; i < paragraphs.length; ) {
    let j = i + 1;
    while (j < paragraphs.length && paragraphs[j]!.speaker === paragraphs[i]!.speaker) j++;
    const parts = paragraphs.slice(i, j);
    const refKey = blockKey(parts[0]!.start, k);
    const old = cache.runs.get(refKey);
    const block = sameFilter && old && old.parts.length === parts.length && old.parts.every((p, n) => p === parts[n]) ? old.block : runBlock(parts, enabled, refKey, old?.block);
    runs.set(refKey, { parts, block });
    runOf.fill(k, i, j);
    runFirst.push(i);
    runKey.push(refKey);
    blockAt.push(block ? blocks.length : -1);
    if (block) blocks.push(block);
    i = j;
    k++;
  }
  cache.enabled = enabled;
  cache.runs = runs;
  cache.last = { paragraphs, blocks, runOf, runFirst, runKey, blockAt };
  return blocks;
}

/** The blocks for paragraphs that replaced some of the last build's in place, each by one of the
 *  same speaker and, where it opens a block, the same start (heard marks): only the blocks of
 *  those paragraphs built again, without a pass over every run. Null for any other change. */
function patchedBlocks(paragraphs: readonly SpeakerParagraph[], enabled: ReadonlySet<number> | null | undefined, cache: EditorBlockCache): EditorBlock[] | null {
  const last = cache.last;
  if (!last || cache.enabled !== enabled || last.paragraphs.length !== paragraphs.length) return null;
  const updates: Array<{ k: number; parts: SpeakerParagraph[]; block: EditorBlock | null }> = [];
  for (let i = 0; i < paragraphs.length; i++) {
    const p = paragraphs[i]!;
    const q = last.paragraphs[i]!;
    if (p === q) continue;
    // Another speaker moves the runs' bounds; another start at a run's head moves its key.
    if (p.speaker !== q.speaker) return null;
    const k = last.runOf[i]!;
    if (last.runFirst[k] === i && p.start !== q.start) return null;
    if (updates.length > 0 && updates[updates.length - 1]!.k === k) continue;
    const parts = paragraphs.slice(last.runFirst[k], k + 1 < last.runFirst.length ? last.runFirst[k + 1] : paragraphs.length);
    const old = cache.runs.get(last.runKey[k]!);
    const block = runBlock(parts, enabled, last.runKey[k]!, old?.block);
    if ((block === null) !== (last.blockAt[k]! < 0)) return null;
    updates.push({ k, parts, block });
  }
  let blocks = last.blocks;
  for (const u of updates) {
    cache.runs.set(last.runKey[u.k]!, { parts: u.parts, block: u.block });
    if (!u.block || blocks[last.blockAt[u.k]!] === u.block) continue;
    if (blocks === last.blocks) blocks = blocks.slice();
    blocks[last.blockAt[u.k]!] = u.block;
  }
  cache.last = { ...last, paragraphs, blocks };
  return blocks;
}

function sameBlock(a: EditorBlock, b: EditorBlock): boolean {
  if (a.speaker !== b.speaker || a.rowStart !== b.rowStart || a.rowEnd !== b.rowEnd || a.paragraphStartSec !== b.paragraphStartSec) return false;
  const x = a.visibleWords;
  const y = b.visibleWords;
  if (x.length !== y.length) return false;
  for (let i = 0; i < x.length; i++) if (x[i] !== y[i]) return false;
  return true;
}

/** Paragraphs as the page derives them: a new one wherever the trimmed raw speaker changes; the
 *  shown name is the display label. For the test page and for callers without their own. */
export function paragraphsFromWords(words: readonly WordJson[]): SpeakerParagraph[] {
  const out: SpeakerParagraph[] = [];
  let key: string | null = null;
  for (const w of words) {
    const k = (typeof w.speaker === "string" ? w.speaker : "").trim();
    const cur = out[out.length - 1];
    if (!cur || k !== key) {
      out.push({ speaker: speakerDisplayLabel(w.speaker), words: [w], start: w.start, end: w.end });
      key = k;
    } else {
      cur.words.push(w);
      cur.end = w.end;
    }
  }
  return out;
}
