// The mixer bar's keys outside text fields: Space plays and pauses (unless a focused control,
// text field or the plain transcript view has it), Cmd/Ctrl with / and ? steps two seconds,
// Cmd/Ctrl with the arrows changes the speed, Cmd/Ctrl+Shift+M switches the selected channel of a
// recorder file, Shift or Alt with 1–4 switches or solos a channel. Values are read through a ref
// so one listener serves throughout.

import { useEffect, useRef } from "react";
import { isTypingTarget } from "@/shared/keyboard/typing";
import { isTrmPath } from "../audioPaths";
import type { AudioSyncStore } from "../audioSync";
import type { ChannelConfigEntry } from "../channelConfig";
import { selectedChannel } from "./mixerModel";

export interface TransportKeyState {
  channelConfig: ChannelConfigEntry[];
  onChannelConfigChange: (list: ChannelConfigEntry[]) => void;
  commandPaletteOpen: boolean;
  playbackRate: number;
  onPlaybackRateChange?: (rate: number) => void;
  filename?: string | null;
  transcript?: { filename?: string | null } | null;
}

export function useTransportKeys(store: AudioSyncStore, state: TransportKeyState): void {
  const keyState = useRef(state);
  keyState.current = state;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const k = keyState.current;
      const { actions } = store;
      const { currentTime: t, isPlaying } = store.getSnapshot();
      const mod = e.ctrlKey || e.metaKey;
      const toggle = (tag: string) => (isPlaying ? actions.pause(tag) : actions.play(tag));
      if (e.code === "Space" || e.key === " ") {
        // Cmd/Ctrl+Space, like J/K/L, belongs to the page's hotkeys (one owner per key).
        if (e.repeat || mod) return;
        if (e.altKey || k.commandPaletteOpen || spaceBelongsToFocus()) return;
        e.preventDefault();
        toggle("space");
        return;
      }
      if (isTypingTarget(e.target)) return;
      if (mod && e.key.toLowerCase() === "k") return;
      if (e.repeat) return;
      const key = e.key.toLowerCase();
      if (mod && e.key === "/") {
        e.preventDefault();
        actions.seek(e.shiftKey ? t + 2 : Math.max(0, t - 2), "keyboard");
        return;
      }
      if (mod && e.key === "?") {
        e.preventDefault();
        actions.seek(Math.max(0, t + 2), "keyboard");
        return;
      }
      if (mod && (e.key === "ArrowUp" || e.key === "ArrowDown")) {
        if (!k.onPlaybackRateChange) return;
        e.preventDefault();
        const next = Math.round((k.playbackRate + (e.key === "ArrowUp" ? 0.1 : -0.1)) * 10) / 10;
        k.onPlaybackRateChange(Math.min(3, Math.max(0.5, next)));
        return;
      }
      if (mod && e.shiftKey && key === "m") {
        const name = k.filename ?? k.transcript?.filename ?? "";
        if (!isTrmPath(name) || k.channelConfig.length === 0) return;
        e.preventDefault();
        const sel = selectedChannel(k.channelConfig)!;
        k.onChannelConfigChange(k.channelConfig.map((c) => (c === sel ? { ...c, enabled: !c.enabled } : c)));
        return;
      }
      const digit = /^Digit([1-4])$/.exec(e.code);
      if (digit && !mod) {
        const index = Number(digit[1]) - 1;
        if (index >= k.channelConfig.length) return;
        if (e.altKey) {
          e.preventDefault();
          k.onChannelConfigChange(k.channelConfig.map((c, i) => ({ ...c, enabled: i === index })));
        } else if (e.shiftKey) {
          e.preventDefault();
          k.onChannelConfigChange(k.channelConfig.map((c, i) => (i === index ? { ...c, enabled: !c.enabled } : c)));
        }
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [store]);
}

/** Space stays with a focused control, text field or the plain transcript view. */
function spaceBelongsToFocus(): boolean {
  const el = document.activeElement;
  if (!(el instanceof HTMLElement)) return false;
  if (el.closest('[data-proofreader-plain-transcript="true"]')) return true;
  if (el.isContentEditable) return true;
  return ["INPUT", "SELECT", "BUTTON", "TEXTAREA"].includes(el.tagName);
}
