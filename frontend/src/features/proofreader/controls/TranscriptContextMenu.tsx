// Actions on the selected time range of the transcript: a right-click menu (only while a range is
// selected; Shift+right-click keeps the browser's menu) and a floating "Q&A" button. The items
// are the registered actions of those two places (transcriptMenuActions.ts); this collects the
// range and its words, keeps the busy flags, the inspector and the range preview.
import { ChevronDown } from "lucide-react";
import { type MouseEvent, type ReactNode, useState } from "react";
import { offerActions, programActions } from "@/shared/actions";
import { DropdownMenu, DropdownMenuContent, DropdownMenuTrigger } from "@/shared/ui";
import { WordJsonInspector } from "../panels/WordJsonInspector";
import { useAudioSyncSelector, type TimeSelection } from "@/features/playback";
import { formatMenuTime, type LooseWord, menuPlacement, wordsInRange } from "../state/rangeWords";
import { ActionMenuItems } from "./ActionMenuItems";
import { PointMenu } from "./PointMenu";
import { type PreviewAudio, type PreviewRequest, SelectionPreview } from "./SelectionPreview";
import { channelRetranscribeItems, type QaKind, type RangeActionContext, type RangeCallbacks } from "./transcriptMenuActions";

export interface TranscriptContextMenuProps extends RangeCallbacks {
  localWords: readonly LooseWord[];
  children: ReactNode;
  /** The mix a range preview plays (one file for the whole recording); no preview item without. */
  previewAudio?: PreviewAudio | null;
  listenTrailEnabled?: boolean;
}

export interface InspectorPayload {
  source: "contextMenu" | "floating";
  timeRangeSec: TimeSelection;
  wordCount: number;
  words: readonly LooseWord[];
}

type Anchor = { left: number; top: number };

const active = (s: TimeSelection | null): TimeSelection | null => (s && s.end > s.start ? s : null);

export function TranscriptContextMenu(props: TranscriptContextMenuProps) {
  const { localWords, children, listenTrailEnabled = true, previewAudio } = props;
  const selection = active(useAudioSyncSelector((s) => s.selection));
  const [menu, setMenu] = useState<(Anchor & { range: TimeSelection }) | null>(null);
  const [qaOpen, setQaOpen] = useState(false);
  const [busy, setBusy] = useState<Record<QaKind, boolean>>({ copy: false, convert: false });
  const [inspector, setInspector] = useState<InspectorPayload | null>(null);
  const [preview, setPreview] = useState<PreviewRequest | null>(null);
  const previewSrc = previewAudio?.src ?? null;

  const onContextMenu = (e: MouseEvent<HTMLDivElement>) => {
    // Every word sits in an editor block, so the menu must open there too; Shift+right-click
    // keeps the browser's own menu (copy, paste, spelling) for the text under the pointer.
    if (e.shiftKey || !selection) return;
    e.preventDefault();
    setMenu({ ...menuPlacement(e.clientX, e.clientY), range: selection });
  };
  const closeMenu = () => setMenu(null);

  const runQa = async (kind: QaKind, range: TimeSelection, words: readonly LooseWord[]) => {
    const fn = kind === "copy" ? props.onCopyQA : props.onConvertQA;
    if (!fn || words.length === 0) return;
    setBusy((b) => ({ ...b, [kind]: true }));
    try {
      await fn(range);
      closeMenu();
      setQaOpen(false);
    } catch (error) {
      // The page's callbacks report their own failures; the menu stays for another try.
      console.error("Q&A action failed", error);
    } finally {
      setBusy((b) => ({ ...b, [kind]: false }));
    }
  };

  const context = (range: TimeSelection, source: InspectorPayload["source"], anchor: Anchor | null): RangeActionContext => {
    const words = wordsInRange(localWords, range);
    return {
      onCopyQA: props.onCopyQA,
      onConvertQA: props.onConvertQA,
      onRetranscribeMixRange: props.onRetranscribeMixRange,
      onRemoveProofForRange: props.onRemoveProofForRange,
      onRenameSpeakerForTimeRange: props.onRenameSpeakerForTimeRange,
      onRetranscribeChannelRange: props.onRetranscribeChannelRange,
      retranscribeChannelOptions: props.retranscribeChannelOptions,
      range,
      words,
      anchor,
      listenTrailEnabled,
      openPreview: previewSrc ? (r, at) => setPreview({ range: r, anchor: at }) : undefined,
      inspect: () => setInspector({ source, timeRangeSec: { start: range.start, end: range.end }, wordCount: words.length, words }),
      busy,
      runQa: (kind) => runQa(kind, range, words),
    };
  };

  const menuContext = menu && context(menu.range, "contextMenu", { left: menu.left, top: menu.top });
  // The channel items join the playback group.
  const menuItems = menuContext ? [...offerActions(programActions.on("transcriptMenu"), menuContext, "menu"), ...channelRetranscribeItems(menuContext)] : [];
  const qaItems = selection ? offerActions(programActions.on("selectionQa"), context(selection, "floating", null), "menu") : [];

  return (
    <div className="relative" onContextMenu={onContextMenu} data-transcript-context-menu="">
      {selection && (
        <div className="absolute -top-8 right-0 z-30">
          <DropdownMenu open={qaOpen} onOpenChange={setQaOpen}>
            <DropdownMenuTrigger asChild>
              <button
                type="button"
                title="Q&A actions for selection"
                className="flex items-center gap-1 rounded-md border border-border bg-card px-2 py-1 text-xs shadow"
              >
                Q&A <ChevronDown className={`size-3 transition-transform ${qaOpen ? "rotate-180" : ""}`} />
              </button>
            </DropdownMenuTrigger>
            <DropdownMenuContent align="end">
              <ActionMenuItems items={qaItems} />
            </DropdownMenuContent>
          </DropdownMenu>
        </div>
      )}
      {children}
      {menu && (
        <PointMenu at={menu} onClose={closeMenu} width={{ min: 220, max: 280 }} mark="data-transcript-menu" header={`${formatMenuTime(menu.range.start)} – ${formatMenuTime(menu.range.end)}`}>
          <ActionMenuItems items={menuItems} />
        </PointMenu>
      )}
      <WordJsonInspector open={inspector !== null} onClose={() => setInspector(null)} payload={inspector} title="Selection · word timings (JSON)" />
      <SelectionPreview audio={previewAudio} request={preview} onClose={() => setPreview(null)} />
    </div>
  );
}

