import { lazy, Suspense, useRef, useState, type MouseEvent } from "react";
import { ph } from "@lingui/core/macro";
import { useLingui } from "@lingui/react/macro";
import { Download, FileText, Mic } from "lucide-react";
import type { Attachment } from "@ombrix/protocol";
import { resolveMediaUrl } from "../../core/api";
import { formatDuration, formatFileSize } from "../format/format";
import { saveMedia } from "./saveMedia";

const ImageViewer = lazy(() => import("./ImageViewer"));

interface AttachmentProps {
  attachment: Attachment;
  /** -1 keeps the attachment out of the Tab order while its message is not the list's current one. */
  tabIndex?: number;
}

function ImageAttachment({ attachment, tabIndex }: AttachmentProps) {
  const { t } = useLingui();
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const size = formatFileSize(attachment.size);
  const close = () => {
    setOpen(false);
    button.current?.focus();
  };
  return (
    <>
      <button
        ref={button}
        type="button"
        className="qz-att-image"
        // The name carries the size the tile shows, so speech input can use what is seen.
        aria-label={t`Открыть изображение ${ph({ fileName: attachment.fileName })}, ${size}`}
        tabIndex={tabIndex}
        onClick={() => setOpen(true)}
      >
        <img src={resolveMediaUrl(attachment.url)} alt="" loading="lazy" />
        <span className="qz-att-image__size" aria-hidden="true">{size}</span>
      </button>
      {open && (
        <Suspense fallback={null}>
          <ImageViewer attachment={attachment} onClose={close} />
        </Suspense>
      )}
    </>
  );
}

function FileAttachment({ attachment, tabIndex }: AttachmentProps) {
  const onClick = (event: MouseEvent) => {
    event.preventDefault();
    void saveMedia(attachment);
  };
  return (
    <a className="qz-att-file" href={resolveMediaUrl(attachment.url)} download={attachment.fileName} tabIndex={tabIndex} onClick={onClick}>
      <span className="qz-att__icon">
        <FileText size={18} aria-hidden="true" />
      </span>
      <span className="qz-att-file__body">
        <span className="qz-att-file__name">{attachment.fileName}</span>
        <span className="qz-att-file__size">{formatFileSize(attachment.size)}</span>
      </span>
      <Download size={16} aria-hidden="true" className="qz-att-file__get" />
    </a>
  );
}

/** One attachment inside a bubble, drawn by its kind. */
export function AttachmentView({ attachment, tabIndex }: AttachmentProps) {
  const { t } = useLingui();
  switch (attachment.kind) {
    case "image":
      return <ImageAttachment attachment={attachment} tabIndex={tabIndex} />;
    case "video":
      return (
        <video className="qz-att-video" src={resolveMediaUrl(attachment.url)} controls preload="metadata" aria-label={attachment.fileName} tabIndex={tabIndex} />
      );
    case "voice":
      return (
        <div className="qz-att-voice">
          <span className="qz-att__icon qz-att__icon--round">
            <Mic size={16} aria-hidden="true" />
          </span>
          <audio src={resolveMediaUrl(attachment.url)} controls preload="metadata" aria-label={t`Голосовое сообщение`} tabIndex={tabIndex} />
          {attachment.durationSec ? <span className="qz-att-voice__time">{formatDuration(attachment.durationSec)}</span> : null}
        </div>
      );
    default:
      return <FileAttachment attachment={attachment} tabIndex={tabIndex} />;
  }
}
