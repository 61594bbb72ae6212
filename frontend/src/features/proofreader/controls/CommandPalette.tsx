// The proofreader's command palette: every page action by name, filtered as you type. Arrow keys,
// Enter and Escape come from the shared command list and dialog; Cmd/Ctrl+K typed into the search
// field closes it again (the page's own Cmd/Ctrl+K stays quiet while the field has the focus).
import { errorText } from "@qeb/pipeline/errors";
import { useState } from "react";
import { Command, CommandInput, CommandItem, CommandList, Dialog, DialogContent, DialogTitle } from "@/shared/ui";
import { useAudioSync } from "@/features/playback";
import { type OfferedAction, offerActions, programActions } from "@/shared/actions";
import { filterActions, type PaletteCallbacks, type PaletteContext } from "./paletteActions";

export interface CommandPaletteProps extends PaletteCallbacks {
  open: boolean;
  onClose: () => void;
}

/** Closed, it draws and listens to nothing; each opening starts from an empty query. */
export function CommandPalette({ open, ...props }: CommandPaletteProps) {
  return open ? <OpenPalette {...props} /> : null;
}

function OpenPalette({ onClose, ...callbacks }: Omit<CommandPaletteProps, "open">) {
  const sync = useAudioSync();
  const [query, setQuery] = useState("");
  const [active, setActive] = useState("");
  const [errorMessage, setErrorMessage] = useState<string | null>(null);

  // Every action registered for the palette, whoever defines it, in registration order.
  const shown = filterActions(offerActions<PaletteContext>(programActions.on("palette"), { playback: sync, ...callbacks }, "palette"), query);

  const run = async (action: OfferedAction) => {
    if (action.disabled) return;
    setErrorMessage(null);
    try {
      await action.run();
      onClose();
    } catch (error) {
      setErrorMessage(errorText(error));
    }
  };

  return (
    <Dialog open onOpenChange={(next) => (next ? undefined : onClose())}>
      <DialogContent
        className="overflow-hidden p-0"
        style={{ top: "3.5rem", translate: "-50% 0", maxWidth: "36rem", zIndex: 80 }}
        overlayProps={{ style: { zIndex: 80, backgroundColor: "rgb(0 0 0 / 0.6)" } }}
        aria-describedby={undefined}
        data-command-palette=""
      >
        <DialogTitle className="sr-only">Command palette</DialogTitle>
        <Command shouldFilter={false} value={active} onValueChange={setActive} loop={false}>
          <div className="flex items-center border-b border-border pr-3">
            <CommandInput
              className="border-b-0"
              placeholder="Type a command… (e.g. checkpoint, Q&A)"
              value={query}
              onValueChange={setQuery}
              onKeyDown={(e) => {
                if ((e.metaKey || e.ctrlKey) && e.key.toLowerCase() === "k") {
                  e.preventDefault();
                  onClose();
                }
              }}
            />
            <kbd className="rounded border border-border px-1.5 text-[10px] text-muted-foreground">Esc</kbd>
          </div>
          {errorMessage && (
            <p role="alert" className="px-3 py-2 text-xs text-red-400">
              {errorMessage}
            </p>
          )}
          <CommandList className="max-h-[60vh]">
            {shown.length === 0 ? (
              <p className="py-6 text-center text-sm text-muted-foreground">No commands match.</p>
            ) : (
              shown.map((action) => (
                <CommandItem
                  key={action.id}
                  value={action.id}
                  disabled={action.disabled}
                  data-action-id={action.id}
                  className="data-[disabled=true]:cursor-not-allowed"
                  onSelect={() => void run(action)}
                >
                  <span className="flex-1">{action.label}</span>
                  <span className="text-[10px] text-muted-foreground">Enter</span>
                </CommandItem>
              ))
            )}
          </CommandList>
          <p className="border-t border-border px-3 py-2 text-[11px] text-muted-foreground">
            Tip: <strong>J/K/L</strong> for jumps, <strong>⌘⇧L</strong> / <strong>Ctrl+Shift+L</strong> for laser pointer,{" "}
            <strong>Cmd/Ctrl+K</strong> for this palette.
          </p>
        </Command>
      </DialogContent>
    </Dialog>
  );
}
