// The package's modules import each other without loops. A loop (it once ran invoke → state →
// usage/trace → invoke) makes what a module sees at load time depend on which module of the loop
// was loaded first; type-only imports count too, since the next change may make them real.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const ROOT = fileURLToPath(new URL(".", import.meta.url));

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    if (e.name === "node_modules") return [];
    const path = join(dir, e.name);
    if (e.isDirectory()) return sources(path);
    return /\.ts$/.test(e.name) && !/\.test\.ts$/.test(e.name) ? [path] : [];
  });
}

/** Every module of the package with the package modules it imports, paths relative to the package. */
function importGraph(): Map<string, string[]> {
  const graph = new Map<string, string[]>();
  for (const file of sources(ROOT)) {
    const text = readFileSync(file, "utf8");
    const targets: string[] = [];
    for (const m of text.matchAll(/(?:^|\n)\s*(?:import|export)\s[^;]*?from\s+["'](\.[^"']+)["']|import\(\s*["'](\.[^"']+)["']\s*\)/g)) {
      targets.push(relative(ROOT, resolve(dirname(file), (m[1] ?? m[2])!)));
    }
    graph.set(relative(ROOT, file), targets);
  }
  return graph;
}

/** One loop per module where a walk first comes back to it, written "a → b → a". */
function importLoops(graph: Map<string, string[]>): string[] {
  const loops: string[] = [];
  const done = new Set<string>();
  const path: string[] = [];
  const walk = (node: string) => {
    const at = path.indexOf(node);
    if (at >= 0) {
      loops.push([...path.slice(at), node].join(" → "));
      return;
    }
    if (done.has(node)) return;
    path.push(node);
    for (const next of graph.get(node) ?? []) walk(next);
    path.pop();
    done.add(node);
  };
  for (const node of [...graph.keys()].sort()) walk(node);
  return loops;
}

describe("the package's import graph", () => {
  it("has no loop", () => {
    const graph = importGraph();
    // The reader found the modules and their imports at all.
    expect(graph.get("usage/trace.ts")).toEqual(expect.arrayContaining(["invoke.ts", "state.ts"]));
    expect(importLoops(graph)).toEqual([]);
  });

  it("the shared state imports nothing, so every module may use it", () => {
    expect(importGraph().get("state.ts")).toEqual([]);
  });

  it.each([
    ["two modules", { "a.ts": ["b.ts"], "b.ts": ["a.ts"] }, ["a.ts → b.ts → a.ts"]],
    ["three modules", { "a.ts": ["b.ts"], "b.ts": ["c.ts"], "c.ts": ["a.ts"] }, ["a.ts → b.ts → c.ts → a.ts"]],
    ["a shared leaf", { "a.ts": ["c.ts"], "b.ts": ["c.ts"], "c.ts": [] }, []],
  ])("the loop check finds loops among %s", (_label, graph, loops) => {
    expect(importLoops(new Map(Object.entries(graph)))).toEqual(loops);
  });
});
