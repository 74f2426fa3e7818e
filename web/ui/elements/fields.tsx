import { forwardRef, type InputHTMLAttributes, type ReactNode, type TextareaHTMLAttributes } from "react";
import { cx } from "./Button";

export interface FormFieldProps {
  label: ReactNode;
  hint?: ReactNode;
  error?: ReactNode;
  htmlFor: string;
  children: ReactNode;
}

/** Id of the hint or error line under the control `htmlFor`, for its `aria-describedby`. */
export const fieldNoteId = (htmlFor: string) => `${htmlFor}-note`;

/** Label, control, then the error or, when there is none, the hint. */
export function FormField({ label, hint, error, htmlFor, children }: FormFieldProps) {
  return (
    <div className="qz-field">
      <label className="qz-field__label" htmlFor={htmlFor}>
        {label}
      </label>
      {children}
      {error ? (
        <p className="qz-field__error" id={fieldNoteId(htmlFor)}>
          {error}
        </p>
      ) : hint ? (
        <p className="qz-field__hint" id={fieldNoteId(htmlFor)}>
          {hint}
        </p>
      ) : null}
    </div>
  );
}

export const TextInput = forwardRef<HTMLInputElement, InputHTMLAttributes<HTMLInputElement>>(
  function TextInput({ className, ...rest }, ref) {
    return <input ref={ref} {...rest} className={cx("qz-input", className)} />;
  },
);

export const TextArea = forwardRef<HTMLTextAreaElement, TextareaHTMLAttributes<HTMLTextAreaElement>>(
  function TextArea({ className, ...rest }, ref) {
    return <textarea ref={ref} {...rest} className={cx("qz-input", "qz-textarea", className)} />;
  },
);
