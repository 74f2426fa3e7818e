/** Marks the sign-in screen drawn at build time into the desktop page (see scripts/prerender.ts). */
export const PRERENDERED_CLASS = "qz-prerendered";

interface Entered {
  type: string;
  value: string;
  checked: boolean;
}

/**
 * Reads what a person has already typed or ticked in the sign-in form drawn at build time, which
 * the first render replaces. Gives the function that puts it into the live form afterwards, with
 * the focus where it was, or null when there is nothing to carry over.
 */
export function takeOverPrerendered(container: HTMLElement): (() => void) | null {
  // The form drawn in the page's language is the one on screen (see prerendered.css).
  const language = container.ownerDocument.documentElement.lang;
  const drawn =
    container.querySelector(`.${PRERENDERED_CLASS}[lang="${language}"]`) ?? container.querySelector(`.${PRERENDERED_CLASS}`);
  if (!drawn) return null;
  const fields = [...drawn.querySelectorAll("input")];
  const focused = fields.findIndex((field) => field === container.ownerDocument.activeElement);
  const entered: Entered[] = fields.map((f) => ({ type: f.type, value: f.value, checked: f.checked }));
  const changed = fields.some((f) => f.value !== f.defaultValue || f.checked !== f.defaultChecked);
  if (!changed && focused < 0) return null;
  return () => {
    const live = [...container.querySelectorAll("input")];
    entered.forEach((was, i) => {
      const field = live[i];
      if (!field || field.type !== was.type) return;
      if (field.type === "checkbox" || field.type === "radio") {
        if (field.checked !== was.checked) field.click();
      } else if (field.value !== was.value) {
        // The prototype's setter, so that the form's own state takes the value.
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set?.call(field, was.value);
        field.dispatchEvent(new Event("input", { bubbles: true }));
      }
    });
    if (focused >= 0) live[focused]?.focus();
  };
}
