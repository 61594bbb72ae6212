import { useEffect, useId, useState } from "react";

export interface MatterFieldEditorProps {
  label: string;
  value: string;
  placeholder?: string;
  suggested?: string | null;
  onApplySuggested?: () => void;
  onSave: (text: string) => void;
}

/** One editable fact. A half-typed text stays while the field has it, even when a new value
 *  arrives; leaving the field (or Enter) saves it. */
export function MatterFieldEditor({ label, value, placeholder, suggested, onApplySuggested, onSave }: MatterFieldEditorProps) {
  const id = useId();
  const [text, setText] = useState(value);
  const [dirty, setDirty] = useState(false);
  useEffect(() => {
    if (!dirty) setText(value);
  }, [value, dirty]);
  const showSuggestion = !!suggested && suggested !== value && !!onApplySuggested;

  return (
    <div className="space-y-1">
      <div className="flex items-center justify-between gap-2">
        <label htmlFor={id} className="text-xs font-medium text-muted-foreground">
          {label}
        </label>
        {showSuggestion && (
          <button
            type="button"
            className="text-xs text-sky-300 underline-offset-2 hover:underline"
            onClick={() => {
              setText(suggested!);
              setDirty(true);
              onApplySuggested!();
            }}
          >
            Use suggested
          </button>
        )}
      </div>
      <input
        id={id}
        className="w-full rounded-md border border-border bg-background/60 px-2 py-1.5 text-sm outline-none focus:border-sky-400"
        value={text}
        placeholder={placeholder}
        onChange={(e) => {
          setText(e.target.value);
          setDirty(true);
        }}
        onBlur={() => {
          if (!dirty) return;
          setDirty(false);
          onSave(text);
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter") e.currentTarget.blur();
        }}
      />
      {showSuggestion && (
        <p className="truncate text-xs text-muted-foreground" title={suggested!}>
          Suggested: {suggested}
        </p>
      )}
    </div>
  );
}
