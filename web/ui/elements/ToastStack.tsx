import { useLingui } from "@lingui/react/macro";
import { createPortal } from "react-dom";
import { X } from "lucide-react";
import { useAppStore } from "../../core/store";

/** The store's toasts, oldest on top, above everything else. Removal timing is the store's job. */
export function ToastStack() {
  const { t } = useLingui();
  const toasts = useAppStore((s) => s.toasts);
  const dismiss = useAppStore((s) => s.dismissToast);
  // Beside the dialogs on the page's body, so that toasts stay above them.
  return createPortal(
    <div className="qz-toasts">
      {toasts.map((toast) => (
        <div
          key={toast.id}
          role="status"
          className={`qz-toast qz-toast--${toast.tone === "error" || toast.tone === "success" ? toast.tone : "info"} qz-anim-slide-up`}
        >
          <div className="qz-toast__text">
            <p className="qz-toast__title">
              {toast.title}
              {toast.count > 1 && <span className="qz-toast__count">×{toast.count}</span>}
            </p>
            {toast.description && <p className="qz-toast__desc">{toast.description}</p>}
          </div>
          <button type="button" className="qz-toast__close" aria-label={t`Скрыть`} onClick={() => dismiss(toast.id)}>
            <X size={14} />
          </button>
        </div>
      ))}
    </div>,
    document.body,
  );
}
