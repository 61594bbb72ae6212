import { createContext, useContext, type ReactNode } from "react";

/** What the list takes from other parts of the page: the first cloud sync and the Q&A
 *  formatting (handed in by the application; tests hand in fakes). */
export interface ListServices {
  runCloudSync: (options: { force: boolean }) => Promise<{ ran: boolean }>;
  formatAsQa: (text: string, options: { transcriptId: string }) => Promise<string>;
}

const DEFAULT_LIST_SERVICES: ListServices = {
  runCloudSync: async () => ({ ran: false }),
  formatAsQa: () => Promise.reject(new Error("Q&A formatting is not available in this build")),
};

const ListServicesContext = createContext<ListServices>(DEFAULT_LIST_SERVICES);

export function ListServicesProvider({ services, children }: { services: Partial<ListServices>; children: ReactNode }) {
  return (
    <ListServicesContext.Provider value={{ ...DEFAULT_LIST_SERVICES, ...services }}>{children}</ListServicesContext.Provider>
  );
}

export const useListServices = (): ListServices => useContext(ListServicesContext);
