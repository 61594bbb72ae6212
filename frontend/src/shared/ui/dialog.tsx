// Modal dialogs: focus moves into the dialog when it opens, Tab stays inside it, and focus goes
// back to where it was when it closes; the page behind is inert. Styled with the theme tokens.
import * as DialogPrimitive from "@radix-ui/react-dialog";
import { useRef, type ComponentPropsWithoutRef } from "react";
import { cn } from "@/shared/lib/cn";

export const Dialog = DialogPrimitive.Root;
export const DialogTrigger = DialogPrimitive.Trigger;
export const DialogClose = DialogPrimitive.Close;

export interface DialogContentProps extends ComponentPropsWithoutRef<typeof DialogPrimitive.Content> {
  /** Props of the backdrop (pressing it closes the dialog). */
  overlayProps?: ComponentPropsWithoutRef<typeof DialogPrimitive.Overlay> & { "data-testid"?: string };
}

export function DialogContent({ className, overlayProps, children, onOpenAutoFocus, onCloseAutoFocus, ...props }: DialogContentProps) {
  // A dialog opened by a key or by code has no trigger to go back to: focus returns to whatever
  // held it before the dialog opened.
  const returnTo = useRef<HTMLElement | null>(null);
  return (
    <DialogPrimitive.Portal>
      <DialogPrimitive.Overlay
        {...overlayProps}
        className={cn(
          "fixed inset-0 z-[100] bg-black/60 data-[state=open]:animate-in data-[state=open]:fade-in-0",
          overlayProps?.className,
        )}
      />
      <DialogPrimitive.Content
        {...props}
        onOpenAutoFocus={(e) => {
          const active = document.activeElement;
          returnTo.current = active instanceof HTMLElement && active !== document.body ? active : null;
          onOpenAutoFocus?.(e);
        }}
        onCloseAutoFocus={(e) => {
          onCloseAutoFocus?.(e);
          const target = returnTo.current;
          returnTo.current = null;
          if (e.defaultPrevented || !target?.isConnected) return;
          e.preventDefault();
          target.focus();
        }}
        className={cn(
          "fixed top-1/2 left-1/2 z-[100] w-full max-w-lg -translate-x-1/2 -translate-y-1/2 rounded-lg border border-border bg-popover text-popover-foreground shadow-xl outline-none data-[state=open]:animate-in data-[state=open]:fade-in-0 data-[state=open]:zoom-in-95",
          className,
        )}
      >
        {children}
      </DialogPrimitive.Content>
    </DialogPrimitive.Portal>
  );
}

export function DialogTitle({ className, ...props }: ComponentPropsWithoutRef<typeof DialogPrimitive.Title>) {
  return <DialogPrimitive.Title {...props} className={cn("text-lg font-semibold", className)} />;
}

export function DialogDescription({ className, ...props }: ComponentPropsWithoutRef<typeof DialogPrimitive.Description>) {
  return <DialogPrimitive.Description {...props} className={cn("text-sm text-muted-foreground", className)} />;
}
