import { createPortal } from "react-dom";
import { X } from "lucide-react";
import { useAppStore } from "../../core/store";

/** The store's toasts, oldest on top, above everything else. Removal timing is the store's job. */
export function ToastStack() {
  const toasts = useAppStore((s) => s.toasts);
  const dismiss = useAppStore((s) => s.dismissToast);
  // Beside the dialogs on the page's body, so that toasts stay above them.
  return createPortal(
    <div className="qz-toasts">
      {toasts.map((t) => (
        <div
          key={t.id}
          role="status"
          className={`qz-toast qz-toast--${t.tone === "error" || t.tone === "success" ? t.tone : "info"} qz-anim-slide-up`}
        >
          <div className="qz-toast__text">
            <p className="qz-toast__title">
              {t.title}
              {t.count > 1 && <span className="qz-toast__count">×{t.count}</span>}
            </p>
            {t.description && <p className="qz-toast__desc">{t.description}</p>}
          </div>
          <button type="button" className="qz-toast__close" aria-label="Скрыть" onClick={() => dismiss(t.id)}>
            <X size={14} />
          </button>
        </div>
      ))}
    </div>,
    document.body,
  );
}
