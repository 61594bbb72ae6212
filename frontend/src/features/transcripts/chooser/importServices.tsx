import { createContext, useContext, useMemo, type ReactNode } from "react";
import type { DesktopApi } from "@/api/desktopApi";
import { useDesktopApi } from "@/api/NativeContext";
import {
  audioLocationFromPath,
  importWithSubtitles,
  openWithAdjacentData,
  recipeRunner,
  resolveRecipeRequest,
  waitForPaint,
} from "@/features/runner";
import type { ImportServices } from "./processingChoice";

/** Saved recipes run once the recipe compiler is part of the program; until then a chosen saved
 *  recipe fails its start with this text (recorded on the transcript). */
const compileUnavailable = (): never => {
  throw new Error("Saved recipes cannot be compiled in this build");
};

/** The real import flows and recipe runner over the page's native wrappers. */
export function createImportServices(api: DesktopApi): ImportServices {
  return {
    startRecipe: async (recipeId, paths, transcriptId) => {
      const request = await resolveRecipeRequest(recipeId, paths.map(audioLocationFromPath), transcriptId, {
        api,
        compileAdhocRecipe: compileUnavailable,
      });
      return recipeRunner(api, request);
    },
    openWithAdjacentData: (audioPath) => openWithAdjacentData(api, audioPath),
    importWithSubtitles: (audioPath, subtitlePath) => importWithSubtitles(api, audioPath, subtitlePath),
    waitForPaint,
  };
}

const ImportServicesContext = createContext<ImportServices | null>(null);

/** Hands other import services to the chooser's callers (tests hand in fakes). */
export function ImportServicesProvider({ services, children }: { services: ImportServices; children: ReactNode }) {
  return <ImportServicesContext.Provider value={services}>{children}</ImportServicesContext.Provider>;
}

export function useImportServices(): ImportServices {
  const given = useContext(ImportServicesContext);
  const api = useDesktopApi();
  return useMemo(() => given ?? createImportServices(api), [given, api]);
}
