import { createContext, useContext, useMemo, type ReactNode } from "react";
import type { DesktopApi } from "@/api/desktopApi";
import { useDesktopApi } from "@/api/NativeContext";
import { cloudSyncFor } from "@/features/sync";
import { formatAsQa } from "@/services/llm";

/** What the list takes from other parts of the page: the first cloud sync and the Q&A
 *  formatting (tests hand in fakes for either). */
export interface ListServices {
  runCloudSync: (options: { force: boolean }) => Promise<{ ran: boolean }>;
  formatAsQa: (text: string, options: { transcriptId: string }) => Promise<string>;
}

export const QA_EMPTY_ANSWER_TEXT = "Q&A formatting failed: the model returned an empty answer.";

/** The real services: the page's one sync orchestrator and the language model's Q&A form. A blank
 *  answer is a failure, so the dialog never opens on nothing. */
export function createListServices(api: DesktopApi): ListServices {
  return {
    runCloudSync: ({ force }) => cloudSyncFor(api).runCloudSync(force),
    formatAsQa: async (text, { transcriptId }) => {
      const answer = await formatAsQa(api, text, { transcriptId });
      if (answer.trim() === "") throw new Error(QA_EMPTY_ANSWER_TEXT);
      return answer;
    },
  };
}

const ListServicesContext = createContext<Partial<ListServices> | null>(null);

export function ListServicesProvider({ services, children }: { services: Partial<ListServices>; children: ReactNode }) {
  return <ListServicesContext.Provider value={services}>{children}</ListServicesContext.Provider>;
}

export function useListServices(): ListServices {
  const given = useContext(ListServicesContext);
  const api = useDesktopApi();
  return useMemo(() => ({ ...createListServices(api), ...given }), [given, api]);
}
