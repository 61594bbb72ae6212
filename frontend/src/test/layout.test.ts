// @vitest-environment node
// The folder rules of the front end (README.md, "Layout"), checked on every import of src/:
// a feature reaches another feature only through its index.ts (or its actions.ts); platform/
// imports nothing of the page; domain/ is plain TypeScript; shared/ and the layers below know no
// feature and no app. Also the program's actions: one owner per key and scope.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { PROGRAM_ACTIONS } from "@/app/actions";
import { keyConflicts } from "@/shared/actions";

const SRC = fileURLToPath(new URL("..", import.meta.url));

function files(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name);
    if (e.isDirectory()) return files(path);
    return /\.(ts|tsx)$/.test(e.name) ? [path] : [];
  });
}

interface Import {
  from: string; // file, relative to src
  source: string; // as written
  target: string | null; // file or folder inside src, relative to it; null for packages
}

function importsOf(file: string): Import[] {
  const text = readFileSync(file, "utf8");
  const from = relative(SRC, file);
  const out: Import[] = [];
  for (const m of text.matchAll(/(?:^|\n)\s*(?:import|export)\s[^;]*?from\s+["']([^"']+)["']|import\(\s*["']([^"']+)["']\s*\)/g)) {
    const source = (m[1] ?? m[2])!;
    let target: string | null = null;
    if (source.startsWith("@/")) target = source.slice(2);
    else if (source.startsWith(".")) target = relative(SRC, resolve(dirname(file), source));
    out.push({ from, source, target });
  }
  return out;
}

const lineCount = (text: string) => text.split("\n").length - (text.endsWith("\n") ? 1 : 0);
const layer = (path: string) => path.split("/")[0]!;
const featureOf = (path: string) => (path.startsWith("features/") ? path.split("/")[1]! : null);
const isTest = (path: string) => /\.test\.tsx?$/.test(path) || layer(path) === "test";

/** The rule an import breaks, or null. */
function layoutViolation(imp: Import): string | null {
  const { from, target, source } = imp;
  const fromLayer = layer(from);
  if (fromLayer === "domain" && /^(react|react-dom|react-router)(\/|$)/.test(source)) return "domain/ is plain TypeScript (no React)";
  if (target === null) return null;
  const toLayer = layer(target);
  if (fromLayer === "platform" && toLayer !== "platform") return "platform/ imports nothing of the page";
  if (fromLayer === "domain" && toLayer !== "domain") return "domain/ imports only domain/";
  if (["shared", "api", "services", "domain", "platform"].includes(fromLayer) && ["features", "app"].includes(toLayer))
    return `${fromLayer}/ knows no feature and no app`;
  if (fromLayer === "features" && toLayer === "app") return "a feature does not import the app";
  const fromFeature = featureOf(from);
  const toFeature = featureOf(target);
  // actions.ts is a feature's second public face: its action definitions, light enough for the
  // app to register at start without loading the feature's pages.
  const publicFaces = [`features/${toFeature}`, `features/${toFeature}/index`, `features/${toFeature}/actions`];
  if (toFeature && toFeature !== fromFeature && !publicFaces.includes(target))
    return `features/${toFeature} is reached through its index.ts or actions.ts only`;
  return null;
}

describe("front-end layout", () => {
  it("every import of src/ keeps the folder rules", () => {
    const broken = files(SRC)
      .filter((f) => !isTest(relative(SRC, f)))
      .flatMap(importsOf)
      .map((imp) => ({ imp, rule: layoutViolation(imp) }))
      .filter((v) => v.rule !== null)
      .map(({ imp, rule }) => `${imp.from}: "${imp.source}" (${rule})`);
    expect(broken).toEqual([]);
  });

  it("the audio player imports nothing of the proofreader", () => {
    // Playback, waveforms and the mixer live in features/playback for both pages; the audio player
    // and its tests reach the proofreader neither through its index nor through its folders.
    const player = join(SRC, "features", "audioPlayer");
    const reached = files(player)
      .flatMap(importsOf)
      .filter((imp) => imp.target !== null && featureOf(imp.target) === "proofreader")
      .map((imp) => `${imp.from}: "${imp.source}"`);
    expect(reached).toEqual([]);
  });

  it("no file of the proofreader is over 300 lines", () => {
    // Small files by concern keep the page a composition (tests and test pages excepted).
    const root = join(SRC, "features", "proofreader");
    const long = files(root)
      .map((f) => relative(root, f))
      .filter((f) => !isTest(f) && !/TestPage\.tsx$/.test(f))
      .filter((f) => lineCount(readFileSync(join(root, f), "utf8")) > 300)
      .sort();
    expect(long).toEqual([]);
  });

  it("every feature folder has its index.ts", () => {
    const features = readdirSync(join(SRC, "features"), { withFileTypes: true }).filter((e) => e.isDirectory());
    expect(features.filter((f) => !readdirSync(join(SRC, "features", f.name)).includes("index.ts")).map((f) => f.name)).toEqual([]);
  });

  it.each([
    ["app/shell/Navbar.tsx", "@/features/startup", null],
    ["features/sync/X.tsx", "@/features/startup/Logo", "features/startup is reached through its index.ts or actions.ts only"],
    ["features/sync/X.tsx", "../startup/Logo", "features/startup is reached through its index.ts or actions.ts only"],
    ["app/actions.ts", "@/features/startup/actions", null],
    ["features/sync/X.tsx", "./Y", null],
    ["features/sync/X.tsx", "@/app/App", "a feature does not import the app"],
    ["shared/ui/X.tsx", "@/features/sync", "shared/ knows no feature and no app"],
    ["platform/bridge.ts", "@/api/fileUrls", "platform/ imports nothing of the page"],
    ["domain/x.ts", "react", "domain/ is plain TypeScript (no React)"],
    ["domain/x.ts", "@/shared/lib/cn", "domain/ imports only domain/"],
  ])("%s importing %s → %s", (from, source, rule) => {
    const target = source.startsWith("@/") ? source.slice(2) : source.startsWith(".") ? relative(SRC, resolve(join(SRC, dirname(from)), source)) : null;
    expect(layoutViolation({ from, source, target })).toBe(rule);
  });
});

describe("the program's actions", () => {
  it("have one owner per key and scope, and one definition per id", () => {
    expect(keyConflicts(PROGRAM_ACTIONS)).toEqual([]);
    const ids = PROGRAM_ACTIONS.map((a) => a.id);
    expect(ids.filter((id, i) => ids.indexOf(id) !== i)).toEqual([]);
  });

  it("define every action a part binds by name, with keys", () => {
    const keyed = new Set(PROGRAM_ACTIONS.filter((a) => a.keys).map((a) => a.id));
    const bound = files(SRC)
      .filter((f) => !isTest(relative(SRC, f)))
      .flatMap((f) => [...readFileSync(f, "utf8").matchAll(/useShortcut\(\s*["']([^"']+)["']/g)].map((m) => ({ file: relative(SRC, f), id: m[1]! })));
    expect(bound.map((b) => b.id)).toContain("overlay.shortcuts"); // the scan finds the binding sites
    expect(bound.filter((b) => !keyed.has(b.id)).map((b) => `${b.file}: ${b.id}`)).toEqual([]);
  });

  it("run what they offer: an action shown in a palette or menu has something to do", () => {
    const offered = PROGRAM_ACTIONS.filter((a) => a.surfaces?.some((s) => s !== "shortcuts"));
    expect(offered.filter((a) => !a.run).map((a) => a.id)).toEqual([]);
  });
});
