// Registered actions as drop-down menu items, in their groups with a separator between groups.
import { Loader2 } from "lucide-react";
import { Fragment } from "react";
import type { OfferedAction } from "@/shared/actions";
import { DropdownMenuItem, DropdownMenuSeparator } from "@/shared/ui";

/** An item closes its menu when it has acted. One that answers false (it did not act) or hands
 *  back work still running keeps the menu open; that work closes it when done. */
export function ActionMenuItems({ items }: { items: readonly OfferedAction[] }) {
  const groups: OfferedAction[][] = [];
  for (const item of items) {
    const last = groups.at(-1);
    if (last && last[0]!.group === item.group) last.push(item);
    else groups.push([item]);
  }
  return groups.map((group, i) => (
    <Fragment key={group[0]!.id}>
      {i > 0 && <DropdownMenuSeparator />}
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
