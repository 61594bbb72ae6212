/** The web search that "Research search" opens in the system browser: its results page takes
 *  the query in "q". */
export const RESEARCH_SEARCH_ORIGIN = "https://www.google.com";

export function researchSearchUrl(query: string): string {
  return `${RESEARCH_SEARCH_ORIGIN}/search?q=${encodeURIComponent(query)}`;
}
