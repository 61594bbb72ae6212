/** Puts text on the clipboard: the asynchronous clipboard first, then the document's copy
 *  command on a hidden text area. Rejects with the reason when neither works. */
export async function copyTextToClipboard(text: string): Promise<void> {
  try {
    if (!navigator.clipboard?.writeText) throw new Error("no asynchronous clipboard");
    await navigator.clipboard.writeText(text);
    return;
  } catch {
    /* the older way below */
  }
  if (typeof document.execCommand !== "function") {
    throw new Error("Copy is not supported in this context. Try pasting from the app instead.");
  }
  const area = document.createElement("textarea");
  area.value = text;
  area.readOnly = true;
  area.style.position = "fixed";
  area.style.left = "-9999px";
  area.style.top = "0";
  document.body.appendChild(area);
  try {
    area.select();
    if (!document.execCommand("copy")) throw new Error("Copy failed");
  } finally {
    area.remove();
  }
}
