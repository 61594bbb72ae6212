import { useEffect, useRef } from "react";
import { useNavigate } from "react-router";
import { useDesktopApi, useNative } from "@/api/NativeContext";

/** The same package path delivered again within this window is one delivery. */
export const QEB_OPEN_DEDUPE_MS = 400;

/** Opens ".qeb" packages handed to the program: those named on its command line (taken once
 *  after the start screen) and any announced later by "qeb-packages-opened". Renders nothing. */
export function QebOpenListener() {
  const api = useDesktopApi();
  const native = useNative();
  // The navigate function changes with every location; the listener must not restart with it.
  const navigateNow = useNavigate();
  const navigate = useRef(navigateNow);
  navigate.current = navigateNow;
  const lastStart = useRef(new Map<string, number>());

  useEffect(() => {
    let gone = false;
    let unlisten: (() => void) | null = null;

    const openPath = (path: string) => {
      const now = Date.now();
      const previous = lastStart.current.get(path);
      if (previous !== undefined && now - previous < QEB_OPEN_DEDUPE_MS) return;
      lastStart.current.set(path, now);
      api.openTranscriptFromQebPackage(path).then(
        (id) => void navigate.current(`/transcripts/${id}`),
        (err) => console.error("Failed to open .qeb package:", err),
      );
    };

    // Taking empties the native list, so whatever this call took is opened even if the
    // listener was remounted meanwhile (as the development double mount does).
    api.takePendingQebOpenPaths().then(
      (paths) => {
        if (Array.isArray(paths)) paths.forEach(openPath);
      },
      () => {},
    );

    native
      .listen<unknown>("qeb-packages-opened", (e) => {
        if (Array.isArray(e.payload)) e.payload.forEach((p) => openPath(String(p)));
      })
      .then(
        (stop) => {
          if (gone) stop();
          else unlisten = stop;
        },
        () => {},
      );

    return () => {
      gone = true;
      unlisten?.();
    };
  }, [api, native]);

  return null;
}
