/** The proofreader fills the window: any path holding "/proofread", or "/transcripts/<id>" with
 *  exactly one segment after "/transcripts". */
export function isProofreaderPath(pathname: string): boolean {
  return pathname.includes("/proofread") || /^\/transcripts\/[^/]+$/.test(pathname);
}
