// The controller's channel list: its own (built from the channel paths, or from the recorder
// file's probed channels), overlaid by the host's when the host passes one, restored from a stored
// list that may arrive later. Lists built here are reported after the render that made them.

import { useEffect, useMemo, useRef, useState, type Dispatch, type MutableRefObject, type SetStateAction } from "react";
import { newChannelEntry, overlayChannelConfig, restoreChannelConfig, sameChannelConfig, type ChannelConfigEntry } from "../channelConfig";
import type { ChannelMode } from "./channelRig";

export interface ChannelList {
  effective: ChannelConfigEntry[];
  /** Whether the host's list rules (the controller then only reports changes). */
  controlled: boolean;
  setOwn: Dispatch<SetStateAction<ChannelConfigEntry[]>>;
  /** The host's latest report handler. */
  report: MutableRefObject<((list: ChannelConfigEntry[]) => void) | undefined>;
  /** The stored list as last passed. */
  initial: MutableRefObject<ChannelConfigEntry[] | null | undefined>;
}

export function useChannelList(o: {
  mode: ChannelMode;
  pathsKey: string;
  channelConfig: ChannelConfigEntry[] | null | undefined;
  initialChannelConfig: ChannelConfigEntry[] | null | undefined;
  onChannelConfigChange: ((list: ChannelConfigEntry[]) => void) | undefined;
}): ChannelList {
  const { mode, pathsKey, channelConfig, initialChannelConfig } = o;
  const [own, setOwn] = useState<ChannelConfigEntry[]>([]);
  const controlled = !!channelConfig && channelConfig.length > 0;
  const effective = useMemo(() => overlayChannelConfig(own, channelConfig), [own, channelConfig]);
  const report = useRef(o.onChannelConfigChange);
  report.current = o.onChannelConfigChange;
  const initial = useRef(initialChannelConfig);
  initial.current = initialChannelConfig;

  const pendingReport = useRef<ChannelConfigEntry[] | null>(null);
  useEffect(() => {
    const list = pendingReport.current;
    if (!list) return;
    pendingReport.current = null;
    report.current?.(list);
  });

  // The list of a split recording follows its channel paths.
  useEffect(() => {
    if (mode !== "multi") return;
    const paths = JSON.parse(pathsKey) as string[];
    const built = restoreChannelConfig(
      paths.map((p, i) => newChannelEntry(i, p)),
      initial.current,
    );
    setOwn((cur) => {
      if (sameChannelConfig(cur, built)) return cur;
      pendingReport.current = built;
      return built;
    });
  }, [mode, pathsKey]);

  // A stored list arriving later restores labels, flags and volumes; this is not reported.
  useEffect(() => {
    if (!initialChannelConfig || initialChannelConfig.length === 0) return;
    setOwn((cur) => {
      if (cur.length === 0) return cur;
      const restored = restoreChannelConfig(cur, initialChannelConfig);
      return sameChannelConfig(cur, restored) ? cur : restored;
    });
  }, [initialChannelConfig]);

  return { effective, controlled, setOwn, report, initial };
}
