// The web view's media objects, behind a context so tests can hand in fakes that record what the
// players do (jsdom plays nothing and has no audio graph).

import { createContext, useContext, type ReactNode } from "react";

export interface MediaPlatform {
  /** A new audio element, already set up for the cross-origin file server. */
  createAudio(): HTMLAudioElement;
  createAudioContext(): AudioContext;
  requestFrame(cb: () => void): number;
  cancelFrame(id: number): void;
}

/** Elements load from the file server, another origin than the page: without crossOrigin a
 *  routed element plays silence. Set before `src`. */
export function createCorsAudio(): HTMLAudioElement {
  const a = document.createElement("audio");
  a.crossOrigin = "anonymous";
  return a;
}

export const browserMediaPlatform: MediaPlatform = {
  createAudio: createCorsAudio,
  createAudioContext: () => new AudioContext(),
  requestFrame: (cb) => requestAnimationFrame(cb),
  cancelFrame: (id) => cancelAnimationFrame(id),
};

const MediaPlatformContext = createContext<MediaPlatform>(browserMediaPlatform);

export function MediaPlatformProvider({ platform, children }: { platform: MediaPlatform; children?: ReactNode }) {
  return <MediaPlatformContext.Provider value={platform}>{children}</MediaPlatformContext.Provider>;
}

export const useMediaPlatform = () => useContext(MediaPlatformContext);

/** Stops an element and lets its file go (an element keeps its download open until its source
 *  is removed and it is loaded again). */
export function releaseElement(el: HTMLMediaElement): void {
  try {
    el.pause();
    el.removeAttribute("src");
    el.load();
  } catch {
    // a failed reset changes nothing for the player
  }
}
