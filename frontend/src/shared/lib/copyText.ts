/** Puts text on the clipboard: the asynchronous clipboard first, then the older copy command
 *  (which the desktop shell allows) for web views that refuse the first. Rejects when both fail. */
export async function copyText(text: string): Promise<void> {
  try {
    if (!navigator.clipboard?.writeText) throw new Error("no async clipboard");
    await navigator.clipboard.writeText(text);
    return;
  } catch (first) {
    const area = document.createElement("textarea");
    area.value = text;
    area.setAttribute("readonly", "");
    area.style.position = "fixed";
    area.style.opacity = "0";
    document.body.appendChild(area);
    try {
      area.focus();
      area.select();
      const copied = typeof document.execCommand === "function" && document.execCommand("copy");
      if (!copied) throw first;
    } finally {
      area.remove();
    }
  }
}
