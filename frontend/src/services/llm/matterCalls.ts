// The two language-model calls of a matter analysis: a prose summary and a JSON extraction of
// the facts, run at the same time over the same excerpt. One failing does not fail the other.

import {
  excerptForModel,
  emptyEntities,
  parseEntitiesAnswer,
  type MatterEntities,
  type MatterIntelAnalysis,
} from "@/domain/matter";
import { errorText } from "@qeb/pipeline/errors";
import { runLlm, type LlmApi } from "./llmUsage";

export const MATTER_SUMMARY_STEP_ID = "matter-intel-summary";
export const MATTER_ENTITIES_STEP_ID = "matter-intel-entities";

export const MATTER_SUMMARY_PROMPT = [
  "You are an expert Australian court transcript analyst.",
  "",
  "Summarise the following transcript excerpt for a proofreader opening a matter. Use Australian English spelling and conventions (e.g. Honour, Crown Prosecutor, committal, indictment, bail, mention, directions hearing).",
  "",
  "Write 2–4 short paragraphs covering:",
  "- What type of proceeding this appears to be (if identifiable)",
  "- Main topics, charges, or issues discussed",
  "- Key procedural moments (adjournments, rulings, witness examinations) only if clearly present",
  "- Anything a reviewer should watch for (names, dates, exhibits) without inventing facts",
  "",
  "Do not quote long passages. Do not invent names, courts, or outcomes not supported by the text. If the excerpt is too fragmentary, say so briefly.",
  "",
  "Return plain text only — no JSON, no markdown headings.",
].join("\n");

export const MATTER_ENTITIES_PROMPT = [
  "You are an expert Australian court transcript analyst.",
  "",
  'From the transcript excerpt, extract structured matter metadata. Use Australian court naming (e.g. "Supreme Court of New South Wales", "District Court of Queensland", "Magistrates Court", "Coroners Court", "Children\'s Court").',
  "",
  "Return ONLY valid JSON (no markdown fences) with this exact shape:",
  "{",
  '  "court": string | null,',
  '  "judge": string | null,',
  '  "matter": string | null,',
  '  "prosecutor": string | null,',
  '  "defence": string | null,',
  '  "names": string[],',
  '  "locations": string[]',
  "}",
  "",
  "Rules:",
  '- "court": formal court name if stated or strongly implied; else null',
  '- "judge": judicial officer name/title if stated (e.g. "Smith J", "Her Honour Judge …"); else null',
  '- "matter": short matter title / defendant / listing title if identifiable; else null',
  '- "prosecutor" / "defence": Crown or defence counsel labels if clearly identified; else null',
  '- "names": people mentioned (witnesses, parties, counsel) — dedupe, max 24',
  '- "locations": places, suburbs, venues, courts — dedupe, max 16',
  "- Prefer null over guessing. Australian spelling.",
].join("\n");

export async function summariseMatter(api: LlmApi, text: string, transcriptId: string): Promise<string> {
  const { text: summary } = await runLlm(api, {
    systemPrompt: MATTER_SUMMARY_PROMPT,
    userText: excerptForModel(text),
    stepId: MATTER_SUMMARY_STEP_ID,
    transcriptId,
  });
  return summary;
}

export async function extractMatterEntities(api: LlmApi, text: string, transcriptId: string): Promise<MatterEntities> {
  const { text: answer } = await runLlm(api, {
    systemPrompt: MATTER_ENTITIES_PROMPT,
    userText: excerptForModel(text),
    stepId: MATTER_ENTITIES_STEP_ID,
    transcriptId,
  });
  return parseEntitiesAnswer(answer);
}

/** Both calls at once; the record carries what each produced or its failure. */
export async function analyseMatter(
  api: LlmApi,
  text: string,
  transcriptId: string,
  wordCount: number,
  hash: string,
  now: () => Date = () => new Date(),
): Promise<{ record: MatterIntelAnalysis; facts: MatterEntities }> {
  const [summary, entities] = await Promise.allSettled([
    summariseMatter(api, text, transcriptId),
    extractMatterEntities(api, text, transcriptId),
  ]);
  const record: MatterIntelAnalysis = {
    generatedAt: now().toISOString(),
    sourceWordCount: wordCount,
    sourceTextHash: hash,
  };
  if (summary.status === "fulfilled") record.summary = summary.value;
  else record.summaryError = errorText(summary.reason);
  let facts = emptyEntities();
  if (entities.status === "fulfilled") {
    facts = entities.value;
    record.names = facts.names;
    record.locations = facts.locations;
    record.courtSuggested = facts.court;
    record.judgeSuggested = facts.judge;
    record.matterSuggested = facts.matter;
    record.prosecutorSuggested = facts.prosecutor;
    record.defenceSuggested = facts.defence;
  } else {
    record.entitiesError = errorText(entities.reason);
  }
  return { record, facts };
}
