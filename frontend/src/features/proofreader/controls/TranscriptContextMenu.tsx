// Actions on the selected time range of the transcript: a right-click menu (only while a range is
// selected; Shift+right-click keeps the browser's menu) and a floating
// "Q&A" button. The page does the work through callbacks; this collects the range and its words.
import { ChevronDown, Loader2 } from "lucide-react";
import { type MouseEvent, type ReactNode, useState } from "react";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "@/shared/ui";
import { WordJsonInspector } from "../panels/WordJsonInspector";
import { useAudioSyncSelector, type TimeSelection } from "@/features/playback";
import { formatMenuTime, type LooseWord, menuPlacement, wordsInRange } from "../state/rangeWords";

export interface TranscriptContextMenuProps {
  localWords: readonly LooseWord[];
  children: ReactNode;
  onCopyQA?: (range: TimeSelection) => Promise<void> | void;
  onConvertQA?: (range: TimeSelection) => Promise<void> | void;
  onOpenSelectionPreview?: (args: { range: TimeSelection; anchor: { left: number; top: number } }) => void;
  onRetranscribeMixRange?: (range: TimeSelection) => void;
  onRetranscribeChannelRange?: (channelIndex: number, range: TimeSelection) => void;
  retranscribeChannelOptions?: ReadonlyArray<{ index: number; label: string }>;
  listenTrailEnabled?: boolean;
  onRemoveProofForRange?: (range: TimeSelection) => void;
  onRenameSpeakerForTimeRange?: (range: TimeSelection, label: string) => void;
}

export interface InspectorPayload {
  source: "contextMenu" | "floating";
  timeRangeSec: TimeSelection;
  wordCount: number;
  words: readonly LooseWord[];
}

const active = (s: TimeSelection | null): TimeSelection | null => (s && s.end > s.start ? s : null);

export function TranscriptContextMenu(props: TranscriptContextMenuProps) {
  const { localWords, children, listenTrailEnabled = true } = props;
  const selection = active(useAudioSyncSelector((s) => s.selection));
  const [menu, setMenu] = useState<{ left: number; top: number; range: TimeSelection } | null>(null);
  const [qaOpen, setQaOpen] = useState(false);
  const [copyBusy, setCopyBusy] = useState(false);
  const [convertBusy, setConvertBusy] = useState(false);
  const [inspector, setInspector] = useState<InspectorPayload | null>(null);

  const menuWords = wordsInRange(localWords, menu?.range ?? null);
  const selectionWords = wordsInRange(localWords, selection);
  const channelOptions = props.onRetranscribeChannelRange ? (props.retranscribeChannelOptions ?? []) : [];
  const showPlayback = Boolean(props.onOpenSelectionPreview || props.onRetranscribeMixRange || channelOptions.length > 0);
  const showProof = Boolean(props.onRemoveProofForRange || props.onRenameSpeakerForTimeRange);

  const onContextMenu = (e: MouseEvent<HTMLDivElement>) => {
    // Every word sits in an editor block, so the menu must open there too; Shift+right-click
    // keeps the browser's own menu (copy, paste, spelling) for the text under the pointer.
    if (e.shiftKey || !selection) return;
    e.preventDefault();
    setMenu({ ...menuPlacement(e.clientX, e.clientY), range: selection });
  };
  const closeMenu = () => setMenu(null);

  const inspect = (range: TimeSelection, words: readonly LooseWord[], source: InspectorPayload["source"]) =>
    setInspector({ source, timeRangeSec: { start: range.start, end: range.end }, wordCount: words.length, words });

  const runQa = async (kind: "copy" | "convert", range: TimeSelection | null, words: readonly LooseWord[]) => {
    const fn = kind === "copy" ? props.onCopyQA : props.onConvertQA;
    const setBusy = kind === "copy" ? setCopyBusy : setConvertBusy;
    if (!fn || !range || words.length === 0) return;
    setBusy(true);
    try {
      await fn(range);
      closeMenu();
      setQaOpen(false);
    } catch (error) {
      // The page's callbacks report their own failures; the menu stays for another try.
      console.error("Q&A action failed", error);
    } finally {
      setBusy(false);
    }
  };

  const qaItems = (range: TimeSelection | null, words: readonly LooseWord[], source: InspectorPayload["source"]) => (
    <>
      <DropdownMenuItem disabled={words.length === 0} onSelect={() => range && inspect(range, words, source)}>
        Inspect highlighted words JSON
      </DropdownMenuItem>
      {props.onCopyQA && (
        <DropdownMenuItem
          disabled={words.length === 0 || copyBusy}
          onSelect={(e) => {
            e.preventDefault();
            void runQa("copy", range, words);
          }}
        >
          {copyBusy && <Loader2 className="size-3.5 animate-spin" />}
          Copy as Q&A
        </DropdownMenuItem>
      )}
      {props.onConvertQA && (
        <DropdownMenuItem
          disabled={words.length === 0 || convertBusy}
          onSelect={(e) => {
            e.preventDefault();
            void runQa("convert", range, words);
          }}
        >
          {convertBusy && <Loader2 className="size-3.5 animate-spin" />}
          Convert to Q&A (in-place)
        </DropdownMenuItem>
      )}
    </>
  );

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
            <DropdownMenuContent align="end">{qaItems(selection, selectionWords, "floating")}</DropdownMenuContent>
          </DropdownMenu>
        </div>
      )}
      {children}
      {menu && (
        <DropdownMenu open onOpenChange={(open) => (open ? undefined : closeMenu())}>
          <DropdownMenuTrigger asChild>
            <span aria-hidden="true" className="pointer-events-none fixed size-0" style={{ left: menu.left, top: menu.top }} />
          </DropdownMenuTrigger>
          <DropdownMenuContent
            align="start"
            side="bottom"
            sideOffset={0}
            style={{ zIndex: 9999, minWidth: 220, maxWidth: 280 }}
            data-transcript-menu=""
          >
            <DropdownMenuLabel className="font-mono normal-case">
              {formatMenuTime(menu.range.start)} – {formatMenuTime(menu.range.end)}
            </DropdownMenuLabel>
            {showPlayback && (
              <>
                {props.onOpenSelectionPreview && (
                  <DropdownMenuItem onSelect={() => props.onOpenSelectionPreview?.({ range: menu.range, anchor: { left: menu.left, top: menu.top } })}>
                    Play selection (preview)
                  </DropdownMenuItem>
                )}
                {props.onRetranscribeMixRange && (
                  <DropdownMenuItem onSelect={() => props.onRetranscribeMixRange?.(menu.range)}>Retranscribe (mix)</DropdownMenuItem>
                )}
                {channelOptions.map((o) => (
                  <DropdownMenuItem key={o.index} onSelect={() => props.onRetranscribeChannelRange?.(o.index, menu.range)}>
                    Retranscribe · {o.label.trim() || `Channel ${o.index + 1}`}
                  </DropdownMenuItem>
                ))}
                <DropdownMenuSeparator />
              </>
            )}
            {showProof && (
              <>
                {props.onRemoveProofForRange && (
                  <DropdownMenuItem
                    disabled={!listenTrailEnabled}
                    title={listenTrailEnabled ? undefined : "Turn on listen trail (ear icon) first"}
                    onSelect={() => props.onRemoveProofForRange?.(menu.range)}
                  >
                    Remove proof (clear green) for selection
                  </DropdownMenuItem>
                )}
                {props.onRenameSpeakerForTimeRange && (
                  <DropdownMenuItem
                    onSelect={(e) => {
                      const answer = window.prompt("New speaker label for selected words (e.g. CH-1234):", "");
                      const label = answer?.trim() ?? "";
                      if (answer === null) return;
                      if (label === "") {
                        e.preventDefault();
                        return;
                      }
                      props.onRenameSpeakerForTimeRange?.(menu.range, label);
                    }}
                  >
                    Change speaker for selection…
                  </DropdownMenuItem>
                )}
                <DropdownMenuSeparator />
              </>
            )}
            {qaItems(menu.range, menuWords, "contextMenu")}
          </DropdownMenuContent>
        </DropdownMenu>
      )}
      <WordJsonInspector open={inspector !== null} onClose={() => setInspector(null)} payload={inspector} title="Selection · word timings (JSON)" />
    </div>
  );
}
