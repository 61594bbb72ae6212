// Key presses written as text: "Mod+Shift+l", "Escape", "Mod+code:KeyP". "Mod" is Cmd or Ctrl;
// "code:" names the physical key, for keys that must work whatever the layout types.

/** Where a key applies. "global" keys work wherever their handler is mounted; a key of another
 *  scope works only while that scope is entered (useKeyScope), and the innermost entered scope
 *  is tried first, so a page's binding wins over a global one. "waveform" is entered while the
 *  composite waveform has the focus (useFocusedActionKeys): its arrows win over the page's. */
export type KeyScope = "global" | "proofreader" | "waveform";

export interface Combo {
  key: string;
  mod: boolean;
  shift: boolean;
  alt: boolean;
}

export function parseCombo(text: string): Combo {
  const parts = text.split("+");
  // "Shift++" would name the plus key; no shortcut uses it.
  const key = parts.pop()!;
  const has = (m: string) => parts.includes(m);
  return { key: key.toLowerCase(), mod: has("Mod"), shift: has("Shift"), alt: has("Alt") };
}

/** The key a physical key name types on a US layout ("code:keyp" → "p"), so that a press named
 *  both ways counts as one. */
function layoutKey(key: string): string {
  const m = /^code:(?:key([a-z])|digit([0-9])|(space))$/.exec(key);
  if (m) return m[1] ?? m[2] ?? "space";
  return key === " " ? "space" : key;
}

/** One spelling per press, for telling two owners of the same press apart. */
export function comboKey(text: string): string {
  const c = parseCombo(text);
  return [c.mod && "Mod", c.shift && "Shift", c.alt && "Alt", layoutKey(c.key)].filter(Boolean).join("+");
}

/** Each key bare and with Shift, Alt or both, for handlers that read those modifiers themselves. */
export function shiftAltCombos(...keys: string[]): string[] {
  return keys.flatMap((k) => [k, `Shift+${k}`, `Alt+${k}`, `Shift+Alt+${k}`]);
}

// Every binding's combos are tried on every key press: each text is parsed once.
const parsed = new Map<string, Combo>();

function parsedCombo(text: string): Combo {
  let c = parsed.get(text);
  if (!c) {
    c = parseCombo(text);
    parsed.set(text, c);
  }
  return c;
}

export function comboMatches(text: string, e: KeyboardEvent): boolean {
  const c = parsedCombo(text);
  const keyMatches = c.key.startsWith("code:") ? (e.code ?? "").toLowerCase() === c.key.slice(5) : e.key.toLowerCase() === c.key;
  return keyMatches && (e.metaKey || e.ctrlKey) === c.mod && e.shiftKey === c.shift && e.altKey === c.alt;
}
