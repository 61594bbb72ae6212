// The program's actions, each said once: its name, the keys that run it and where, when it is
// enabled and what it does. Features define their actions; app/actions.ts registers them all at
// start. The keymap, the command palette, the transcript's menus and the shortcuts overlay read
// them from here, so a key, a label or a rule changes in one place.
import { comboKey, type KeyScope } from "../keyboard/combos";

export interface ActionKeys {
  /** The key as the overlay shows it. */
  label: string;
  /** The presses that run it. None: it is handled outside the keymap and only listed here. */
  combos: readonly string[];
  scope: KeyScope;
  /** Runs even while the focus is in a text field (for keys that type nothing). */
  allowWhileTyping?: boolean;
  /** Runs only while the focus is in a text field: outside text the same press may have another
   *  owner (Cmd/Ctrl+↑ moves by word in the editor and sets the playback rate elsewhere). */
  onlyWhileTyping?: boolean;
  /** Never claims the press: the other owners of the same key still get it (Escape that clears
   *  the selection and lets the open dialog close on the same press). */
  passive?: boolean;
}

/** Where an action is offered besides its keys. */
export type ActionSurface = "shortcuts" | "palette" | "transcriptMenu" | "selectionQa" | "waveformMenu";

export interface ActionRun {
  source: "keys" | "palette" | "menu";
  /** The key press, when run by a key. */
  event?: KeyboardEvent;
}

/** What run answers: false when it did not act (a key press then goes on to other owners and
 *  keeps its default action). */
export type ActionResult = void | boolean | Promise<void>;

export interface ActionDef<Ctx = unknown> {
  id: string;
  /** The part of the program that defines it (a feature or the app shell). */
  owner: string;
  /** The name in the palette and the menus; may read the context ("Pause audio" / "Play audio"). */
  label: string | ((ctx: Ctx) => string);
  /** What the key does, as the shortcuts overlay says it. */
  description?: string;
  keys?: ActionKeys;
  surfaces?: readonly ActionSurface[];
  /** Further words the palette finds it by. */
  keywords?: readonly string[];
  /** Menus draw their items in groups, separated. */
  group?: string;
  /** Offered at all (its callback is wired); an unavailable action is left out. */
  isAvailable?: (ctx: Ctx) => boolean;
  /** Offered but greyed out, and its keys pass the press on, while this says no. */
  isEnabled?: (ctx: Ctx) => boolean;
  /** Why it is greyed out, as the item's tooltip. */
  disabledHint?: string;
  /** Its work is under way (a menu shows a spinner and greys it out). */
  isBusy?: (ctx: Ctx) => boolean;
  /** Absent for an action whose mounted part binds the handler itself (useShortcut). */
  run?: (ctx: Ctx, how: ActionRun) => ActionResult;
}

// The registry holds actions of many context types; each consumer passes the context its own
// actions read.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type AnyAction = ActionDef<any>;

/** Typed list of one owner's actions. */
export function defineActions<Ctx>(owner: string, defs: ReadonlyArray<Omit<ActionDef<Ctx>, "owner">>): ActionDef<Ctx>[] {
  return defs.map((d) => ({ ...d, owner }));
}

export const actionLabel = <Ctx>(def: ActionDef<Ctx>, ctx: Ctx): string => (typeof def.label === "function" ? def.label(ctx) : def.label);
export const actionAvailable = <Ctx>(def: ActionDef<Ctx>, ctx: Ctx): boolean => def.isAvailable?.(ctx) ?? true;
export const actionEnabled = <Ctx>(def: ActionDef<Ctx>, ctx: Ctx): boolean => def.isEnabled?.(ctx) ?? true;

/** Whether a key runs outside text fields, inside them, or both. */
function typingSlots(keys: ActionKeys): readonly ("outside text" | "while typing")[] {
  if (keys.onlyWhileTyping) return ["while typing"];
  return keys.allowWhileTyping ? ["outside text", "while typing"] : ["outside text"];
}

/** Every press that two actions claim in the same scope, as readable lines; empty when each
 *  press has one owner. Passive keys claim nothing; a key that runs only while typing and one
 *  that runs only outside text share the press without a clash. */
export function keyConflicts(defs: readonly AnyAction[]): string[] {
  const owners = new Map<string, { "outside text": string[]; "while typing": string[] }>();
  for (const def of defs) {
    if (!def.keys || def.keys.passive) continue;
    for (const combo of new Set(def.keys.combos.map(comboKey))) {
      const at = `${combo} (${def.keys.scope})`;
      const slots = owners.get(at) ?? { "outside text": [], "while typing": [] };
      for (const slot of typingSlots(def.keys)) slots[slot].push(def.id);
      owners.set(at, slots);
    }
  }
  return [...owners].flatMap(([at, { "outside text": outside, "while typing": typing }]) => {
    const lines: string[] = [];
    if (outside.length > 1) lines.push(`${at}: ${outside.join(", ")}`);
    // The same owners clashing in both places are said once.
    if (typing.length > 1 && typing.join() !== outside.join()) lines.push(`${at} while typing: ${typing.join(", ")}`);
    return lines;
  });
}

export class ActionRegistry {
  private readonly defs: AnyAction[] = [];

  /** Adds actions; throws, adding none, when an id is taken by another owner or a press would
   *  get a second owner in its scope. An owner registering an id again replaces it (a module
   *  loaded anew while developing). */
  register(defs: readonly AnyAction[]): void {
    const next = [...this.defs];
    for (const def of defs) {
      const at = next.findIndex((d) => d.id === def.id);
      if (at < 0) next.push(def);
      else if (next[at]!.owner === def.owner) next[at] = def;
      else throw new Error(`Action "${def.id}" is defined by ${next[at]!.owner} and ${def.owner}`);
    }
    const conflicts = keyConflicts(next);
    if (conflicts.length > 0) throw new Error(`Keys with more than one owner: ${conflicts.join("; ")}`);
    this.defs.splice(0, this.defs.length, ...next);
  }

  get(id: string): AnyAction | undefined {
    return this.defs.find((d) => d.id === id);
  }

  all(): readonly AnyAction[] {
    return this.defs;
  }

  /** The actions offered on a surface, in the order they were registered. */
  on(surface: ActionSurface): AnyAction[] {
    return this.defs.filter((d) => d.surfaces?.includes(surface));
  }
}

/** The running program's actions (filled by app/actions.ts). */
export const programActions = new ActionRegistry();

/** An action as a palette or menu shows it, for one context. */
export interface OfferedAction {
  id: string;
  label: string;
  keywords: readonly string[];
  group: string | undefined;
  disabled: boolean;
  busy: boolean;
  /** The tooltip of a greyed-out item. */
  hint: string | undefined;
  run: () => ActionResult;
}

/** The available actions among `defs`, labelled and enabled for `ctx`, run from `source`. */
export function offerActions<Ctx>(defs: ReadonlyArray<ActionDef<Ctx>>, ctx: Ctx, source: ActionRun["source"]): OfferedAction[] {
  return defs
    .filter((d) => d.run && actionAvailable(d, ctx))
    .map((d) => {
      const busy = d.isBusy?.(ctx) ?? false;
      const disabled = busy || !actionEnabled(d, ctx);
      return {
        id: d.id,
        label: actionLabel(d, ctx),
        keywords: d.keywords ?? [],
        group: d.group,
        disabled,
        busy,
        hint: disabled && !busy ? d.disabledHint : undefined,
        run: () => d.run!(ctx, { source }),
      };
    });
}
