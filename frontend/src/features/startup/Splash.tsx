import { useEffect, useRef, useState } from "react";
import { useShortcut } from "@/shared/keyboard/keymap";
import { SPLASH_DURATION_MS, splashGreys, splashProgress } from "./splashColours";

/** The start screen: "QEB-II" fading from black on white to near-white on dark grey. Escape
 *  skips it. onFinish is called exactly once. */
export function Splash({ onFinish }: { onFinish: () => void }) {
  const [progress, setProgress] = useState(0);
  const finished = useRef(false);
  const frame = useRef<number | null>(null);
  const finishRef = useRef(onFinish);
  finishRef.current = onFinish;
  const finishNow = useRef<() => void>(() => {});
  useShortcut("startup.skip", () => finishNow.current());

  useEffect(() => {
    finished.current = false;
    const start = performance.now();
    const finish = () => {
      if (finished.current) return;
      finished.current = true;
      if (frame.current !== null) cancelAnimationFrame(frame.current);
      frame.current = null;
      clearTimeout(deadline);
      setProgress(1);
      finishRef.current();
    };
    const tick = () => {
      const p = splashProgress(performance.now() - start);
      frame.current = null;
      if (p < 1) {
        setProgress(p);
        frame.current = requestAnimationFrame(tick);
      } else {
        finish();
      }
    };
    frame.current = requestAnimationFrame(tick);
    // A web view that paints rarely (hidden, or without compositing) also runs few animation
    // frames; the start screen still ends on time.
    const deadline = setTimeout(finish, SPLASH_DURATION_MS);

    finishNow.current = finish;
    return () => {
      finishNow.current = () => {};
      if (frame.current !== null) cancelAnimationFrame(frame.current);
      frame.current = null;
      clearTimeout(deadline);
    };
  }, []);

  const { background, text } = splashGreys(progress);
  return (
    <div
      data-testid="splash"
      className="flex h-screen w-full items-center justify-center overflow-hidden"
      style={{
        backgroundColor: `rgb(${background}, ${background}, ${background})`,
        transition: "all 50ms ease-out",
      }}
    >
      <span
        className="text-4xl font-bold"
        style={{ fontFamily: "SharpSansBold", color: `rgb(${text}, ${text}, ${text})`, transition: "all 50ms ease-out" }}
      >
        QEB-II
      </span>
    </div>
  );
}
