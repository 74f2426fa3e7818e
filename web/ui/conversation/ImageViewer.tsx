import { useEffect, useRef, type KeyboardEvent, type MouseEvent } from "react";
import { createPortal } from "react-dom";
import { Trans, useLingui } from "@lingui/react/macro";
import { Download, X } from "lucide-react";
import type { Attachment } from "@ombrix/protocol";
import { resolveMediaUrl } from "../../core/api";
import { saveMedia } from "./saveMedia";

export interface ImageViewerProps {
  attachment: Attachment;
  onClose: () => void;
}

/** A picture over the whole window. Any click except on the download link closes it; no key does. */
export default function ImageViewer({ attachment, onClose }: ImageViewerProps) {
  const { t } = useLingui();
  const download = useRef<HTMLAnchorElement>(null);
  const src = resolveMediaUrl(attachment.url);

  useEffect(() => {
    download.current?.focus();
  }, []);

  // The focus stays inside the viewer while it is open: Tab goes round its two controls.
  const onKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "Tab") return;
    const controls = Array.from(event.currentTarget.querySelectorAll<HTMLElement>("a, button"));
    const at = controls.indexOf(document.activeElement as HTMLElement);
    const next = (at + (event.shiftKey ? -1 : 1) + controls.length) % controls.length;
    event.preventDefault();
    controls[next]?.focus();
  };

  const onDownload = (event: MouseEvent) => {
    event.preventDefault();
    event.stopPropagation();
    void saveMedia(attachment);
  };

  return createPortal(
    <div className="qz-viewer qz-anim-pop-in" role="dialog" aria-modal="true" aria-label={attachment.fileName} onClick={onClose} onKeyDown={onKey}>
      <div className="qz-viewer__bar">
        <a ref={download} className="qz-viewer__download" href={src} download={attachment.fileName} onClick={onDownload}>
          <Download size={16} aria-hidden="true" />
          <Trans>Скачать</Trans>
        </a>
        <button type="button" className="qz-viewer__close" aria-label={t`Закрыть`}>
          <X size={18} aria-hidden="true" />
        </button>
      </div>
      <img className="qz-viewer__img" src={src} alt={attachment.fileName} />
    </div>,
    document.body,
  );
}
