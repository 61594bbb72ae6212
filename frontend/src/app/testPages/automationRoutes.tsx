import type { RouteObject } from "react-router";
import { loadPlaybackTestPages } from "@/features/playback";
import { loadTestPages } from "@/features/proofreader";

/** Pages for end-to-end runs and benchmarks, linked from nowhere. Routed only in the automation
 *  build (`vite build --mode automation`, served when the program runs with --automation); the
 *  product build drops this table and every page it loads. Each page loads on demand. */
export const automationRoutes: RouteObject[] = [
  { path: "/__test/runner", lazy: async () => ({ Component: (await import("@/features/runnerTest")).RunnerTestPage }) },
  {
    path: "/__test/proofreader-topbar",
    lazy: async () => ({ Component: (await import("./ProofreaderTopBarTestPage")).ProofreaderTopBarTestPage }),
  },
  { path: "/__test/recipe-run", lazy: async () => ({ Component: (await import("@/features/recipesTest")).RecipeRunTestPage }) },
  // The playback components and the transcript editor over a stored transcript.
  { path: "/__test/playback-probe", lazy: async () => ({ Component: (await loadPlaybackTestPages()).PlaybackProbePage }) },
  { path: "/__test/playback", lazy: async () => ({ Component: (await loadPlaybackTestPages()).PlaybackTestPage }) },
  { path: "/__test/editor", lazy: async () => ({ Component: (await loadTestPages()).EditorTestPage }) },
  { path: "/__test/llm/:id", lazy: async () => ({ Component: (await import("./LlmTestPage")).LlmTestPage }) },
];
