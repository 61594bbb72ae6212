export type LogoSize = "tiny" | "default" | "large" | "superlarge";

// Literal class names, so the style build finds every one of them.
const SIZES: Record<LogoSize, { letter: string; tracking: string; pad: string; bar: string }> = {
  tiny: { letter: "text-base", tracking: "tracking-[0.16em]", pad: "px-0.5", bar: "h-1" },
  default: { letter: "text-4xl", tracking: "tracking-[0.2em]", pad: "px-1.5", bar: "h-1.5" },
  large: { letter: "text-6xl", tracking: "tracking-[0.22em]", pad: "px-2", bar: "h-2" },
  superlarge: { letter: "text-8xl", tracking: "tracking-[0.24em]", pad: "px-2.5", bar: "h-2.5" },
};

/** The "QEB" word mark over its four-coloured bar. */
export function Logo({
  size = "default",
  className = "",
  showBars = true,
}: {
  size?: LogoSize;
  className?: string;
  showBars?: boolean;
}) {
  const s = SIZES[size];
  return (
    <div role="img" aria-label="QEB" className={`inline-flex flex-col items-center ${className}`.trim()}>
      <div className="flex" aria-hidden="true">
        {["q", "e", "b"].map((letter) => (
          <span
            key={letter}
            className={`${s.pad} ${s.letter} ${s.tracking} font-black text-white uppercase drop-shadow-[0_0_16px_rgba(255,255,255,0.14)]`}
            style={{ fontFamily: "SharpSansBold" }}
          >
            {letter}
          </span>
        ))}
      </div>
      {showBars && (
        <div data-testid="logo-bars" aria-hidden="true" className={`mt-1 flex w-full overflow-hidden rounded-sm ${s.bar}`}>
          <span style={{ width: "18%", backgroundColor: "#1B2A4A" }} />
          <span style={{ width: "38%", backgroundColor: "#1B2A4A", opacity: 0.9 }} />
          <span style={{ width: "20%", backgroundColor: "#8B1C2C" }} />
          <span style={{ flex: 1, backgroundColor: "#1B4B3C" }} />
        </div>
      )}
    </div>
  );
}
