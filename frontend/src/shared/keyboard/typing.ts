// Whether the user is typing: key handlers stay quiet while the focus or the event's target sits
// in something that takes text.

const TEXT_INPUT_TYPES = new Set(["text", "search", "email", "password", "url", "tel", "number", ""]);

export function isEditableElement(el: Element): boolean {
  if (!(el instanceof HTMLElement)) return false;
  if (el.isContentEditable) return true;
  const ce = el.getAttribute("contenteditable");
  if (ce !== null && ["", "true", "plaintext-only"].includes(ce.toLowerCase())) return true;
  if (el instanceof HTMLTextAreaElement) return !el.readOnly && !el.disabled;
  if (el instanceof HTMLInputElement) {
    if (el.readOnly || el.disabled) return false;
    return TEXT_INPUT_TYPES.has((el.type || "text").toLowerCase());
  }
  return false;
}

export function hasEditableAncestor(target: EventTarget | null | undefined): boolean {
  if (!(target instanceof Element)) return false;
  for (let el: Element | null = target; el; el = el.parentElement) {
    if (isEditableElement(el)) return true;
  }
  return false;
}

export function isTypingTarget(target?: EventTarget | null): boolean {
  return hasEditableAncestor(document.activeElement) || hasEditableAncestor(target);
}

export function blurActiveEditable(): void {
  const active = document.activeElement;
  if (active instanceof HTMLElement && hasEditableAncestor(active)) active.blur();
}
