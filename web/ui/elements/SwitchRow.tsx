import { useId, type ReactNode } from "react";
import { cx } from "./Button";

export interface SwitchRowProps {
  checked: boolean;
  onChange: (next: boolean) => void;
  label: string;
  description?: ReactNode;
  disabled?: boolean;
}

/** Stateless: every click anywhere on the row asks for the opposite of `checked`. */
export function SwitchRow({ checked, onChange, label, description, disabled = false }: SwitchRowProps) {
  const descId = useId();
  const toggle = () => {
    if (!disabled) onChange(!checked);
  };
  return (
    <div className={cx("qz-switch-row", disabled && "qz-switch-row--disabled")} onClick={toggle}>
      <div className="qz-switch-row__text">
        <span className="qz-switch-row__label">{label}</span>
        {description && (
          <span className="qz-switch-row__desc" id={descId}>
            {description}
          </span>
        )}
      </div>
      <button
        type="button"
        role="switch"
        aria-checked={checked}
        aria-label={label}
        aria-describedby={description ? descId : undefined}
        disabled={disabled}
        className={cx("qz-switch", checked && "qz-switch--on")}
        onClick={(e) => {
          // The row handles the toggle; stop here so it happens once.
          e.stopPropagation();
          toggle();
        }}
      >
        <span className="qz-switch__knob" />
      </button>
    </div>
  );
}
