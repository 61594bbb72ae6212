import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { Dialog, DialogClose, DialogContent, DialogDescription, DialogTitle, DialogTrigger } from "./dialog";

function setup() {
  render(
    <>
      <button type="button">outside</button>
      <Dialog>
        <DialogTrigger>Rename speaker</DialogTrigger>
        <DialogContent>
          <DialogTitle>Rename speaker</DialogTitle>
          <DialogDescription>The name shown on every block of this speaker.</DialogDescription>
          <input aria-label="Name" />
          <DialogClose>Cancel</DialogClose>
        </DialogContent>
      </Dialog>
    </>,
  );
  return userEvent.setup();
}

describe("Dialog", () => {
  it("moves the focus in, keeps Tab and Shift+Tab inside, and returns it to the trigger", async () => {
    const user = setup();
    const trigger = screen.getByRole("button", { name: "Rename speaker" });
    await user.click(trigger);
    const dialog = screen.getByRole("dialog", { name: "Rename speaker" });
    expect(document.activeElement).toBe(screen.getByLabelText("Name"));

    const seen = new Set<Element | null>();
    for (const key of ["{Tab}", "{Tab}", "{Tab}", "{Shift>}{Tab}{/Shift}", "{Shift>}{Tab}{/Shift}"]) {
      await user.keyboard(key);
      seen.add(document.activeElement);
      expect(dialog.contains(document.activeElement)).toBe(true);
    }
    expect(seen.has(screen.getByRole("button", { name: "Cancel" }))).toBe(true);

    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(trigger);
  });

  it("leaves the page behind out of reach while open", async () => {
    const user = setup();
    await user.click(screen.getByRole("button", { name: "Rename speaker" }));
    // Hidden from assistive technology, so only the dialog's own controls are found.
    expect(screen.queryByRole("button", { name: "outside" })).toBeNull();
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.getByRole("button", { name: "outside" })).toBeTruthy();
  });
});
