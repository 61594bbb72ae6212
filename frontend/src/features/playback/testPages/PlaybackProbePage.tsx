// Test-only page: runs the web-view audio probes over files named in the query string
// (?mp3=…&long=…&adts4=…, absolute paths) and lists one PASS or FAIL line per probe.

import { useEffect, useState } from "react";
import { useFileUrls } from "@/api/NativeContext";
import { formatProbeLine, runPlatformProbes } from "./platformProbe";

export function PlaybackProbePage() {
  const files = useFileUrls();
  const [lines, setLines] = useState<string[]>([]);
  const [done, setDone] = useState(false);

  useEffect(() => {
    let live = true;
    const q = new URLSearchParams(window.location.search);
    void (async () => {
      const [mp3Url, longMp3Url, adts4Url] = await Promise.all(
        ["mp3", "long", "adts4"].map((k) => files.filePathToUrl(q.get(k) ?? "")),
      );
      const result = await runPlatformProbes({ mp3Url: mp3Url!, longMp3Url: longMp3Url!, adts4Url: adts4Url! });
      if (!live) return;
      setLines(result.map(formatProbeLine));
      setDone(true);
    })();
    return () => {
      live = false;
    };
  }, [files]);

  return (
    <section className="p-4">
      <h1 className="text-lg font-semibold">Playback platform probe</h1>
      <pre data-probe-results data-done={done ? "true" : "false"} className="mt-2 text-xs whitespace-pre-wrap">
        {done ? lines.join("\n") : "running…"}
      </pre>
    </section>
  );
}
