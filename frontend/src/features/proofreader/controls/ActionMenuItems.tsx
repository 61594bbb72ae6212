// Registered actions as drop-down menu items, in their groups (in the order each group first
// appears) with a separator between groups.
import { Loader2 } from "lucide-react";
import { Fragment } from "react";
import type { OfferedAction } from "@/shared/actions";
import { DropdownMenuItem, DropdownMenuLabel, DropdownMenuSeparator } from "@/shared/ui";

/** An item closes its menu when it has acted. One that answers false (it did not act) or hands
 *  back work still running keeps the menu open; that work closes it when done. */
export function ActionMenuItems({ items, headings }: { items: readonly OfferedAction[]; headings?: Readonly<Record<string, string>> }) {
  const byGroup = new Map<string | undefined, OfferedAction[]>();
  for (const item of items) byGroup.set(item.group, [...(byGroup.get(item.group) ?? []), item]);
  return [...byGroup.values()].map((group, i) => (
    <Fragment key={group[0]!.id}>
      {i > 0 && <DropdownMenuSeparator />}
      {group[0]!.group !== undefined && headings?.[group[0]!.group] && <DropdownMenuLabel className="normal-case">{headings[group[0]!.group]}</DropdownMenuLabel>}
      {group.map((item) => (
        <DropdownMenuItem
          key={item.id}
          disabled={item.disabled}
          title={item.hint}
          data-action-id={item.id}
          onSelect={(e) => {
            const result = item.run();
            if (result === false || result instanceof Promise) e.preventDefault();
          }}
        >
          {item.busy && <Loader2 className="size-3.5 animate-spin" />}
          {item.label}
        </DropdownMenuItem>
      ))}
    </Fragment>
  ));
}
