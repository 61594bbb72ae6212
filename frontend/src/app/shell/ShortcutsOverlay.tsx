import { programActions } from "@/shared/actions";
import { Dialog, DialogClose, DialogContent, DialogTitle, Tabs, TabsContent, TabsList, TabsTrigger } from "@/shared/ui";
import { useOverlay, type OverlayTab } from "./OverlayProvider";

const TABS: ReadonlyArray<readonly [OverlayTab, string]> = [
  ["shortcuts", "Shortcuts"],
  ["playback", "Playback"],
  ["profile", "Profile"],
];

/** The settings and shortcuts overlay: a modal dialog (focus moves in, stays in, and returns
 *  when it closes). The backdrop and "Close" close it; Escape does not. Its shortcut list is the
 *  program's registered actions offered there. */
export function ShortcutsOverlay() {
  const { isOpen, activeTab, setTab, close } = useOverlay();
  return (
    <Dialog open={isOpen} onOpenChange={(open) => (open ? undefined : close())}>
      <DialogContent
        className="max-w-3xl bg-gray-800 p-0"
        aria-describedby={undefined}
        onEscapeKeyDown={(e) => e.preventDefault()}
        overlayProps={{ "data-testid": "overlay-backdrop" }}
      >
        <DialogTitle asChild>
          <span className="sr-only">Settings and shortcuts</span>
        </DialogTitle>
        <Tabs value={activeTab} onValueChange={(tab) => setTab(tab as OverlayTab)}>
          <div className="flex items-center gap-2 border-b border-white/10 px-4 py-3">
            <TabsList aria-label="Overlay sections">
              {TABS.map(([tab, label]) => (
                <TabsTrigger key={tab} value={tab}>
                  {label}
                </TabsTrigger>
              ))}
            </TabsList>
            <DialogClose className="ml-auto rounded bg-gray-700 px-3 py-1 text-sm text-gray-200 hover:bg-gray-600">
              Close
            </DialogClose>
          </div>
          <div className="max-h-[70vh] overflow-y-auto px-4 py-4 text-sm">
            <TabsContent value="shortcuts">
              <h2 className="mb-3 text-lg font-semibold">Keyboard Shortcuts</h2>
              <ul className="grid grid-cols-1 gap-x-6 gap-y-1 md:grid-cols-2">
                {programActions.on("shortcuts").map((a) => (
                  <li key={a.id}>
                    <strong>{a.keys?.label}</strong> – {a.description}
                  </li>
                ))}
              </ul>
            </TabsContent>
            <TabsContent value="playback">
              <h2 className="mb-3 text-lg font-semibold">Playback Settings</h2>
              <p className="text-gray-400">(Future) Default seek steps, autoplay on seek, speed presets.</p>
            </TabsContent>
            <TabsContent value="profile">
              <h2 className="mb-3 text-lg font-semibold">Profile</h2>
              <p className="text-gray-400">(Future) User info, preferences.</p>
            </TabsContent>
          </div>
        </Tabs>
      </DialogContent>
    </Dialog>
  );
}
