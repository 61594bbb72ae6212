// The tools sheet's "Debug" tab: the word-timing help while word timings are shown, and the
// comparison of the transcript's text with a reference text file, loaded from next to the audio
// or picked by the reviewer.
import { useEffect, useRef } from "react";
import type { WordJson } from "@qeb/pipeline";
import { errorText } from "@qeb/pipeline/errors";
import { useDesktopApi } from "@/api/NativeContext";
import { renderSpeakerBlocksWithTemplate } from "@/domain/subtitles/subtitles";
import type { SpeakerParagraph } from "../editor/blocks";
import { ReferenceComparePanel, type CompareVariant } from "../editor/ReferenceComparePanel";
import type { ChannelFilesInfo } from "../state/reviewData";
import { conventionReferencePath, primaryAudioPath, referenceTextOf } from "./referenceFile";

/** What the page hands the Debug tab. */
export interface DebugCompareInput {
  words: readonly WordJson[];
  speakerParagraphs: readonly SpeakerParagraph[];
  exportTemplate: string;
  exportBlankLineBetweenParagraphs: boolean;
  channelFiles: ChannelFilesInfo | null;
  showWordTimings: boolean;
}

/** The reference as loaded; kept by the sheet, so it outlives a change of tab. */
export interface ReferenceState {
  path: string | null;
  content: string | null;
  error: string | null;
  variant: CompareVariant;
  /** The default path already tried without being asked, so a missing file is tried once. */
  autoTried: string | null;
}

export const NO_REFERENCE: ReferenceState = { path: null, content: null, error: null, variant: "fullText", autoTried: null };

export interface DebugTabProps {
  compare: DebugCompareInput;
  fileUrl: string | null;
  reference: ReferenceState;
  onReferenceChange: (update: (cur: ReferenceState) => ReferenceState) => void;
}

function WordTimingHelp() {
  return (
    <p className="text-xs text-muted-foreground">
      Word timing debug (⌘T): the <em>floating card</em> (bottom-right) tracks the active word — JSON <code>start–end</code>, compact <code>d</code> /{" "}
      <code>g</code> / <code>c</code> line, hover the card for the full tooltip. Right-click a selection: <em>Remove proof</em> clears emerald “heard” for
      that range without losing the rest.
    </p>
  );
}

export function DebugTab({ compare, fileUrl, reference, onReferenceChange }: DebugTabProps) {
  const api = useDesktopApi();
  const convention = conventionReferencePath(primaryAudioPath(fileUrl, compare.channelFiles));
  // Only the latest load may set the reference: a slow read must not overwrite a newer pick.
  const loadSeq = useRef(0);

  const load = async (path: string, quiet = false) => {
    const seq = ++loadSeq.current;
    onReferenceChange((cur) => ({ ...cur, error: null }));
    try {
      const text = await api.readTextFile(path);
      if (seq === loadSeq.current) onReferenceChange((cur) => ({ ...cur, path, content: referenceTextOf(text), error: null }));
    } catch (error) {
      if (seq !== loadSeq.current || quiet) return;
      onReferenceChange((cur) => ({ ...cur, path, content: null, error: errorText(error) }));
    }
  };

  const loadByConvention = () => {
    if (convention) void load(convention);
    else onReferenceChange((cur) => ({ ...cur, error: "No transcript file path available for convention-based load." }));
  };

  const pick = async () => {
    let chosen: string[];
    try {
      chosen = await api.selectFiles();
    } catch (error) {
      onReferenceChange((cur) => ({ ...cur, error: errorText(error) }));
      return;
    }
    if (chosen[0]) await load(chosen[0]);
  };

  // Opening the tab tries the file next to the audio once, quietly: most recordings have none.
  useEffect(() => {
    if (reference.content !== null || reference.error !== null || !convention || reference.autoTried === convention) return;
    onReferenceChange((cur) => ({ ...cur, autoTried: convention }));
    void load(convention, true);
  }, [convention, reference.content, reference.error, reference.autoTried]);

  return (
    <div className="space-y-3" data-debug-tab="">
      {compare.showWordTimings && <WordTimingHelp />}
      <ReferenceComparePanel
        referencePath={reference.path}
        referenceContent={reference.content}
        referenceError={reference.error}
        conventionReferencePath={convention}
        onLoadReference={loadByConvention}
        onPickReferenceFile={() => void pick()}
        localWords={compare.words}
        speakerParagraphs={compare.speakerParagraphs}
        compareVariant={reference.variant}
        onCompareVariantChange={(variant) => onReferenceChange((cur) => ({ ...cur, variant }))}
        exportTemplate={compare.exportTemplate}
        exportBlankLineBetweenParagraphs={compare.exportBlankLineBetweenParagraphs}
        renderSpeakerText={renderSpeakerBlocksWithTemplate}
      />
    </div>
  );
}
