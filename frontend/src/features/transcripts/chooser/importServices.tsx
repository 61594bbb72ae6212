import { createContext, useContext, useMemo, type ReactNode } from "react";
import type { DesktopApi } from "@/api/desktopApi";
import { useDesktopApi } from "@/api/NativeContext";
import { compileAdhocRecipe } from "@/domain/recipes/builderCatalog";
import {
  audioLocationFromPath,
  importWithSubtitles,
  openWithAdjacentData,
  recipeRunner,
  resolveRecipeRequest,
  waitForPaint,
} from "@/features/runner";
import type { ImportServices } from "./processingChoice";

/** The runner's request for a chosen recipe: a built-in id as it is, a saved recipe ("saved:<id>")
 *  compiled from its stored builder rows. A recipe that cannot compile fails with the reason. */
export function resolveImportRequest(
  api: Pick<DesktopApi, "getSavedRecipe">,
  recipeId: string | null | undefined,
  paths: string[],
  transcriptId: string | undefined,
) {
  return resolveRecipeRequest(recipeId, paths.map(audioLocationFromPath), transcriptId, {
    api,
    compileAdhocRecipe: (rows) => compileAdhocRecipe(rows),
  });
}

/** The real import flows and recipe runner over the page's native wrappers. */
export function createImportServices(api: DesktopApi): ImportServices {
  return {
    startRecipe: async (recipeId, paths, transcriptId) => {
      const request = await resolveImportRequest(api, recipeId, paths, transcriptId);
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
