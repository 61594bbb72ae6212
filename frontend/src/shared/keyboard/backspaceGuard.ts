import { hasEditableAncestor } from "./typing";

/** Keeps Backspace outside text fields from taking the web view back in its history. Listens in
 *  the capture phase; returns the function that removes the guard. */
export function installBackspaceGuard(doc: Document = document): () => void {
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== "Backspace" || e.defaultPrevented) return;
    if (hasEditableAncestor(e.target) || hasEditableAncestor(doc.activeElement)) return;
    e.preventDefault();
  };
  doc.addEventListener("keydown", onKeyDown, true);
  return () => doc.removeEventListener("keydown", onKeyDown, true);
}
