// The one playback state of a page as a plain store: the playhead, the play flag, the selection,
// the zoom window, scroll requests, the last seek and the jump origin, changed only through tagged
// operations. A store, not React state: the playhead moves on every animation frame, and a view
// that reads only `isPlaying` must not re-render 60 times a second (see audioSync for the hooks).

export interface TimeSelection {
  start: number;
  end: number;
}

export interface WaveformZoom {
  startSec: number;
  durationSec: number;
}

export interface TranscriptScrollPulse {
  timeSec: number;
  /** Wall clock in milliseconds, so every request differs. */
  id: number;
  scrollSource: string;
}

export interface SeekMeta {
  timeSec: number;
  origin: string;
  id: number;
}

export interface AudioSyncState {
  currentTime: number;
  duration: number;
  isPlaying: boolean;
  selection: TimeSelection | null;
  waveformZoom: WaveformZoom;
  transcriptScrollPulse: TranscriptScrollPulse | null;
  lastSeekMeta: SeekMeta;
  jumpOriginTime: number | null;
}

export type ZoomUpdate = WaveformZoom | ((current: WaveformZoom) => WaveformZoom);

export interface AudioSyncActions {
  seek(time: number, tag: string): void;
  /** The element owner's report of the element's position: taken unchanged, not a seek. */
  setTimeExternal(time: number, tag: string): void;
  play(tag: string): void;
  pause(tag: string): void;
  setPlaying(playing: boolean, tag: string): void;
  setSelection(selection: TimeSelection | null, tag: string): void;
  registerDuration(seconds: number | null | undefined): void;
  setWaveformZoom(update: ZoomUpdate, tag: string): void;
  returnToJumpOrigin(): void;
  clearJumpOrigin(): void;
  requestTranscriptScrollToTime(time: number, source: string): void;
  pauseTranscriptWaveformLink(ms?: number): void;
  isTranscriptWaveformLinkPaused(): boolean;
  isEventFrom(tag: string): boolean;
}

export type AudioSyncValue = AudioSyncState & AudioSyncActions;

export const DEFAULT_WAVEFORM_WINDOW_SEC = 22;
export const MIN_WAVEFORM_WINDOW_SEC = 2;
export const JUMP_THRESHOLD_SEC = 0.35;
export const TRANSCRIPT_LINK_PAUSE_MS = 1100;
export const CONTROL_BAR_SCROLL_SOURCE = "simple-proofreader-control-bar";
export const JUMP_ORIGIN_RETURN_TAG = "jump-origin-return";

/** Who moved the playhead. Any short text is accepted; these are the ones the page writes. */
export const PLAYBACK_TAGS = [
  "controlbar", "controlbar-rAF", "controlbar-resume", "controlbar-selection-seek", "controlbar-selection-menu",
  "controlbar-mini-overview", "waveform", "audio", "text", "text-gutter", "text-block-anchor", "double-space-segment",
  "hotkeys", "hotkeys-escape", "hotkeys-word-step", "palette", "checkpoint", "keyboard", "space", "drawer",
  "suggested-split", "multichannel", "preview-init", "preview", "preview-end", "preview-scrub", JUMP_ORIGIN_RETURN_TAG,
] as const;

export type PlaybackTag = (typeof PLAYBACK_TAGS)[number];

/** The zoom window fitted to a recording; an unknown length gives the default window. */
export function clampZoomWindow(window: WaveformZoom, total: number): WaveformZoom {
  if (!(total > 0)) return { startSec: 0, durationSec: DEFAULT_WAVEFORM_WINDOW_SEC };
  const durationSec = Math.max(MIN_WAVEFORM_WINDOW_SEC, Math.min(window.durationSec, total));
  const startSec = Math.max(0, Math.min(window.startSec, total - durationSec));
  return { startSec, durationSec };
}

const initialState = (): AudioSyncState => ({
  currentTime: 0,
  duration: 0,
  isPlaying: false,
  selection: null,
  waveformZoom: { startSec: 0, durationSec: DEFAULT_WAVEFORM_WINDOW_SEC },
  transcriptScrollPulse: null,
  lastSeekMeta: { timeSec: 0, origin: "none", id: 0 },
  jumpOriginTime: null,
});

export interface AudioSyncStore {
  subscribe(listener: () => void): () => void;
  /** The whole value; a new object after every change. */
  getSnapshot(): AudioSyncValue;
  /** The playhead the page has rendered (set by the provider after the render of a seek; a
   *  report of the element's position counts as shown when it is made). */
  markShown(time: number): void;
  readonly actions: AudioSyncActions;
}

/** One store per provider mount. `now` is the wall clock (replaceable in tests). */
export function createAudioSyncStore(now: () => number = Date.now): AudioSyncStore {
  let state = initialState();
  const listeners = new Set<() => void>();
  // The listeners as a list, made again at the first change after one came or went.
  let listenerList: (() => void)[] | null = null;
  // Out of the rendered state: read at call time, whatever has rendered since.
  let lastTag: string | null = null;
  let linkPausedUntil = 0;
  let zoomFromDuration = false;
  // The playhead as the page last saw it: jumps are measured against it, so two seeks made in one
  // step both compare with where the playhead was shown, not with each other.
  let shownTime = state.currentTime;

  const setWaveformZoomFor = (): AudioSyncActions["setWaveformZoom"] => (update, tag) => {
    lastTag = tag;
    const next = typeof update === "function" ? update(state.waveformZoom) : update;
    commit({ waveformZoom: clampZoomWindow(next, state.duration) });
  };
  // The way back reads the origin when it is taken, so it keeps its identity: renewed at every
  // jump, it re-rendered every view holding the operations (the control bar, the mixer) in the
  // jump's own frame.
  const returnToJumpOrigin: AudioSyncActions["returnToJumpOrigin"] = () => {
    const origin = state.jumpOriginTime;
    if (origin === null || !Number.isFinite(origin)) return;
    lastTag = JUMP_ORIGIN_RETURN_TAG;
    const target = Math.max(0, origin);
    commit({
      jumpOriginTime: shownTime,
      currentTime: target,
      lastSeekMeta: { timeSec: target, origin: JUMP_ORIGIN_RETURN_TAG, id: state.lastSeekMeta.id + 1 },
      transcriptScrollPulse: { timeSec: target, id: now(), scrollSource: CONTROL_BAR_SCROLL_SOURCE },
    });
  };

  const fixed = {
    seek(time: number, tag: string) {
      lastTag = tag;
      const target = Math.max(0, Number.isFinite(time) ? time : 0);
      const patch: Partial<AudioSyncState> = {
        currentTime: target,
        lastSeekMeta: { timeSec: target, origin: tag, id: state.lastSeekMeta.id + 1 },
      };
      // The tolerance keeps a move typed as 0.35 s (10 → 10.35) a jump despite binary fractions.
      if (tag !== JUMP_ORIGIN_RETURN_TAG && Math.abs(target - shownTime) >= JUMP_THRESHOLD_SEC - 1e-9) {
        patch.jumpOriginTime = shownTime;
      }
      commit(patch);
    },
    setTimeExternal(time: number, tag: string) {
      lastTag = tag;
      commit({ currentTime: time });
      // Painted by the playhead's views as it is reported (no render waits for it).
      shownTime = time;
    },
    play(tag: string) {
      lastTag = tag;
      commit({ isPlaying: true });
    },
    pause(tag: string) {
      lastTag = tag;
      commit({ isPlaying: false });
    },
    setPlaying(playing: boolean, tag: string) {
      lastTag = tag;
      commit({ isPlaying: playing });
    },
    setSelection(selection: TimeSelection | null, tag: string) {
      lastTag = tag;
      commit({ selection: selection ?? null });
    },
    registerDuration(seconds: number | null | undefined) {
      if (typeof seconds !== "number" || !(seconds > 0) || !Number.isFinite(seconds)) return;
      const waveformZoom = zoomFromDuration
        ? clampZoomWindow(state.waveformZoom, seconds)
        : { startSec: 0, durationSec: seconds };
      zoomFromDuration = true;
      commit({ duration: seconds, waveformZoom });
    },
    clearJumpOrigin() {
      commit({ jumpOriginTime: null });
    },
    requestTranscriptScrollToTime(time: number, source: string) {
      commit({ transcriptScrollPulse: { timeSec: time, id: now(), scrollSource: source } });
    },
    pauseTranscriptWaveformLink(ms: number = TRANSCRIPT_LINK_PAUSE_MS) {
      linkPausedUntil = Math.max(linkPausedUntil, now() + ms);
    },
    isTranscriptWaveformLinkPaused: () => now() < linkPausedUntil,
    isEventFrom: (tag: string) => lastTag === tag,
  };

  let actions: AudioSyncActions = {
    ...fixed,
    returnToJumpOrigin,
    setWaveformZoom: setWaveformZoomFor(),
  };
  let snapshot: AudioSyncValue = { ...state, ...actions };

  // The playhead changes on every frame: a change makes only the new state and snapshot, nothing
  // else (no key list, no copy of the listeners).
  function commit(patch: Partial<AudioSyncState>) {
    const prev = state;
    let changed = false;
    for (const k in patch) {
      if (!Object.is(prev[k as keyof AudioSyncState], patch[k as keyof AudioSyncState])) {
        changed = true;
        break;
      }
    }
    if (!changed) return;
    state = { ...prev, ...patch };
    // The one operation whose identity follows the state: the window's clamping to the length.
    if (prev.duration !== state.duration) actions = { ...actions, setWaveformZoom: setWaveformZoomFor() };
    snapshot = { ...state, ...actions };
    // The listeners as they were when the change came (one coming or going meanwhile drops the list).
    const called = (listenerList ??= [...listeners]);
    for (let i = 0; i < called.length; i++) called[i]!();
  }

  return {
    subscribe(listener) {
      listeners.add(listener);
      listenerList = null;
      return () => {
        if (listeners.delete(listener)) listenerList = null;
      };
    },
    getSnapshot: () => snapshot,
    markShown(time: number) {
      shownTime = time;
    },
    get actions() {
      return actions;
    },
  };
}
