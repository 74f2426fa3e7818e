import { useLingui } from "@lingui/react/macro";
import { useEffect, useId, useRef, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { X } from "lucide-react";
import { cx, IconButton } from "./Button";
import { useFocusTrap } from "./focus";

export type ModalSize = "sm" | "md" | "lg";

export interface ModalProps {
  open: boolean;
  onClose: () => void;
  title: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
  size?: ModalSize;
  /** Extra class of the panel, for a dialog that sizes itself. */
  className?: string;
}

/** Dialog frame: a bottom sheet on narrow windows, a centred box from 640 px. */
export function Modal({ open, onClose, title, description, children, footer, size = "md", className }: ModalProps) {
  const { t } = useLingui();
  const titleId = useId();
  const descId = useId();
  const panelRef = useRef<HTMLDivElement>(null);
  useFocusTrap(panelRef, open);

  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    const body = document.body;
    const previousOverflow = body.style.overflow;
    body.style.overflow = "hidden";
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("keydown", onKey);
      body.style.overflow = previousOverflow;
    };
  }, [open, onClose]);

  if (!open) return null;
  // On the page's body, so no blurred or positioned region it is opened from can hold it inside its own
  // layer or frame; it stacks with the other window-wide layers (menus, toasts, the image viewer).
  return createPortal(
    <div className="qz-modal">
      <button type="button" className="qz-modal__backdrop" aria-label={t`Закрыть`} onClick={onClose} />
      <div
        ref={panelRef}
        className={cx("qz-modal__panel", `qz-modal__panel--${size}`, "qz-anim-slide-up", className)}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={description ? descId : undefined}
      >
        <header className="qz-modal__header">
          <div className="qz-modal__heading">
            <h2 className="qz-modal__title" id={titleId}>
              {title}
            </h2>
            {description && (
              <p className="qz-modal__desc" id={descId}>
                {description}
              </p>
            )}
          </div>
          <IconButton label={t`Закрыть`} onClick={onClose}>
            <X size={18} />
          </IconButton>
        </header>
        <div className="qz-modal__body qz-scroll">{children}</div>
        {footer && <footer className="qz-modal__footer">{footer}</footer>}
      </div>
    </div>,
    document.body,
  );
}
