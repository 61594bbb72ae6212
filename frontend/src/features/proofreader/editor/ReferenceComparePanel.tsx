// The "Debug" tab's line comparison of the transcript's text with a reference text file.
import { useMemo } from "react";
import { diffLines, type Change } from "diff";
import { ChevronDown, Copy, FileUp } from "lucide-react";
import type { WordJson } from "@qeb/pipeline";
import { copyText } from "@/shared/lib/copyText";
import type { SpeakerParagraph } from "./blocks";

export type CompareVariant = "fullText" | "exportFormatted";

export interface ReferenceComparePanelProps {
  referencePath: string | null;
  referenceContent: string | null;
  referenceError: string | null;
  conventionReferencePath: string | null;
  onLoadReference: () => void;
  onPickReferenceFile: () => void;
  localWords: readonly WordJson[];
  speakerParagraphs: readonly SpeakerParagraph[];
  compareVariant: CompareVariant;
  onCompareVariantChange: (v: CompareVariant) => void;
  exportTemplate: string;
  exportBlankLineBetweenParagraphs: boolean;
  /** The speakers-text export (paragraphs, template, options) → text. */
  renderSpeakerText: (paragraphs: readonly SpeakerParagraph[], template: string, opts: { blankLineBetweenParagraphs: boolean }) => string;
}

export function appTextFor(props: Pick<ReferenceComparePanelProps, "compareVariant" | "localWords" | "speakerParagraphs" | "exportTemplate" | "exportBlankLineBetweenParagraphs" | "renderSpeakerText">): string {
  if (props.compareVariant === "exportFormatted")
    return props.renderSpeakerText(props.speakerParagraphs, props.exportTemplate, { blankLineBetweenParagraphs: props.exportBlankLineBetweenParagraphs });
  return props.localWords.map((w) => (typeof w.word === "string" ? w.word : "")).join(" ");
}

export function compareWithReference(reference: string | null, appText: string): Change[] {
  return diffLines(reference ?? "", appText);
}

const PART_CLASS = { added: "bg-green-900/50 text-green-200", removed: "bg-red-900/50 text-red-200", common: "text-gray-400" };

export function ReferenceComparePanel(props: ReferenceComparePanelProps) {
  const appText = useMemo(() => appTextFor(props), [props.compareVariant, props.localWords, props.speakerParagraphs, props.exportTemplate, props.exportBlankLineBetweenParagraphs, props.renderSpeakerText]);
  const parts = useMemo(() => compareWithReference(props.referenceContent, appText), [props.referenceContent, appText]);
  const button = "inline-flex items-center gap-1 rounded border border-gray-700 bg-gray-900 px-2 py-1 text-xs text-gray-200 hover:bg-gray-800";
  return (
    <div className="space-y-3 text-xs text-gray-300">
      <div className="flex flex-wrap items-center gap-2">
        <span className="min-w-0 break-all">Reference: {props.referencePath ?? props.conventionReferencePath ?? "—"}</span>
        <button type="button" className={button} onClick={props.onLoadReference}>
          Load .debug.txt
        </button>
        <button type="button" className={button} onClick={props.onPickReferenceFile}>
          <FileUp className="h-3.5 w-3.5" /> Pick file…
        </button>
      </div>
      {props.referenceError && <p className="text-amber-400">{props.referenceError}</p>}
      <div className="flex flex-wrap items-center gap-2">
        <label className="flex items-center gap-2">
          App output:
          {/* Drawn by the page, not the toolkit, whose light box ignores the dark theme. */}
          <span className="relative">
            <select
              className="appearance-none rounded border border-border bg-background py-0.5 pr-6 pl-1 text-foreground [color-scheme:dark]"
              value={props.compareVariant}
              onChange={(e) => props.onCompareVariantChange(e.target.value as CompareVariant)}
            >
              <option value="fullText">Current fullText (saved)</option>
              <option value="exportFormatted">Export-formatted (speaker: text)</option>
            </select>
            <ChevronDown className="pointer-events-none absolute top-1/2 right-1 h-3.5 w-3.5 -translate-y-1/2 text-muted-foreground" aria-hidden />
          </span>
        </label>
        <button type="button" className={button} onClick={() => void copyText(appText)}>
          <Copy className="h-3.5 w-3.5" /> Copy app text
        </button>
      </div>
      <div className="grid grid-cols-2 gap-2">
        <div>
          <div className="mb-1 font-semibold">Reference</div>
          <pre className="max-h-48 overflow-auto whitespace-pre-wrap rounded bg-gray-950 p-2">{props.referenceContent || "—"}</pre>
        </div>
        <div>
          <div className="mb-1 font-semibold">App ({props.compareVariant === "fullText" ? "fullText" : "export"})</div>
          <pre className="max-h-48 overflow-auto whitespace-pre-wrap rounded bg-gray-950 p-2">{appText || "—"}</pre>
        </div>
      </div>
      <div>
        <div className="mb-1 font-semibold">Diff (reference vs app)</div>
        <pre className="max-h-64 overflow-auto whitespace-pre-wrap rounded bg-gray-950 p-2 font-mono">
          {parts.map((p, i) => (
            <span key={i} className={p.added ? PART_CLASS.added : p.removed ? PART_CLASS.removed : PART_CLASS.common}>
              {p.value}
            </span>
          ))}
        </pre>
      </div>
    </div>
  );
}
