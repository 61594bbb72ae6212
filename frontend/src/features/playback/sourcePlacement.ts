// A media element's new source: the web view drops a jump asked for before the source has told
// its length, and a start made before the source is loaded and placed meets the jump into it as
// it starts (an element routed into an audio graph can then stay waiting for ever). So a seek
// made while a source loads is applied once the length is known, and a start waits for that.

/** A place this close to where a freshly loaded source stands is that place: no jump. A new
 *  source stands at its start, and a jump right as a playing element's new source starts can
 *  leave it waiting for ever. */
export const SOURCE_START_SLACK_SEC = 0.25;

/** Where to move an element whose source has just told its length (`length`, standing at `at`) so
 *  that it holds the playhead's place in it (`wanted`, source time), or null to leave it there.
 *  The web view drops a jump asked for before the length is known, so this is the one place a
 *  seek made while the source loaded can land. */
export function placeInSource(wanted: number, at: number, length: number): number | null {
  if (!Number.isFinite(wanted)) return null;
  const end = Number.isFinite(length) && length > 0 ? length - 0.001 : Number.POSITIVE_INFINITY;
  const target = Math.min(Math.max(0, wanted), end);
  return Math.abs(target - at) > SOURCE_START_SLACK_SEC ? target : null;
}

/** The element knows its source's length: its position is a place in the recording, and a jump
 *  asked of it holds (before, the web view drops it). */
export const placeable = (el: HTMLMediaElement): boolean => el.readyState >= HTMLMediaElement.HAVE_METADATA;

/** A start asked for now waits for the source to load and be placed: a source is set and loading. */
export const isLoading = (el: HTMLMediaElement): boolean => !placeable(el) && !!el.getAttribute("src") && !el.error;

/** The longest wait for a jump to be done before a start goes ahead anyway: a Play is never lost. */
export const JUMP_WAIT_LIMIT_MS = 3000;

/** Calls `start` once the element's new source has loaded and any jump into it (made at the same
 *  event) is done, or `failed` when the source cannot be loaded. Returns a cancel. */
export function startWhenPlaced(el: HTMLMediaElement, start: () => void, failed: () => void): () => void {
  let on: string | null = null;
  let limit: ReturnType<typeof setTimeout> | undefined;
  const off = () => {
    if (on) el.removeEventListener(on, step);
    on = null;
    el.removeEventListener("error", fail);
    clearTimeout(limit);
  };
  function fail() {
    off();
    failed();
  }
  const wait = (type: string) => {
    off();
    on = type;
    el.addEventListener(type, step);
    el.addEventListener("error", fail);
    if (type === "seeked") limit = setTimeout(go, JUMP_WAIT_LIMIT_MS);
  };
  function go() {
    off();
    start();
  }
  function step() {
    if (isLoading(el)) return wait("loadedmetadata");
    if (el.seeking) return wait("seeked");
    go();
  }
  step();
  return off;
}
