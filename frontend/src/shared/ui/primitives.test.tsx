import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { CommandDialog, CommandEmpty, CommandInput, CommandItem, CommandList } from "./command";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "./menu";

describe("DropdownMenu", () => {
  it("opens from the keyboard, moves with the arrows, runs the chosen item and gives the focus back", async () => {
    const user = userEvent.setup();
    const onSelect = vi.fn();
    render(
      <DropdownMenu>
        <DropdownMenuTrigger>Export</DropdownMenuTrigger>
        <DropdownMenuContent>
          <DropdownMenuItem onSelect={() => onSelect("srt")}>Subtitles (SRT)</DropdownMenuItem>
          <DropdownMenuItem onSelect={() => onSelect("docx")}>Word document</DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>,
    );
    const trigger = screen.getByRole("button", { name: "Export" });
    trigger.focus();
    await user.keyboard("{Enter}");
    expect(document.activeElement).toBe(screen.getByRole("menuitem", { name: "Subtitles (SRT)" }));
    await user.keyboard("{ArrowDown}{Enter}");
    expect(onSelect).toHaveBeenCalledWith("docx");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(trigger);
  });
});

describe("CommandDialog", () => {
  function Palette({ run }: { run: (id: string) => void }) {
    const [open, setOpen] = useState(true);
    return (
      <CommandDialog open={open} onOpenChange={setOpen} title="Command palette">
        <CommandInput placeholder="Type a command" />
        <CommandList>
          <CommandEmpty>No matching command</CommandEmpty>
          <CommandItem onSelect={() => run("play")}>Play from here</CommandItem>
          <CommandItem onSelect={() => run("speaker")}>Rename speaker</CommandItem>
        </CommandList>
      </CommandDialog>
    );
  }

  it("takes the typing, filters the commands and runs the highlighted one with Enter", async () => {
    const user = userEvent.setup();
    const run = vi.fn();
    render(<Palette run={run} />);
    expect(screen.getByRole("dialog", { name: "Command palette" })).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByPlaceholderText("Type a command"));
    await user.keyboard("rename");
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["Rename speaker"]);
    await user.keyboard("{Enter}");
    expect(run).toHaveBeenCalledWith("speaker");
    await user.keyboard("{Control>}a{/Control}zzz");
    expect(screen.getByText("No matching command")).toBeTruthy();
  });
});
