import { ph } from "@lingui/core/macro";
import { Trans, useLingui } from "@lingui/react/macro";
import { FileText, Image as ImageIcon, Pencil, Reply, X } from "lucide-react";
import type { Attachment, Message } from "@ombrix/protocol";
import { IconButton, Spinner } from "../../elements";
import type { UploadEntry } from "./useUploads";

export function ReplyBanner({ target, onCancel }: { target: Message; onCancel: () => void }) {
  const { t } = useLingui();
  return (
    <div className="qz-composer__banner qz-composer__banner--reply">
      <Reply size={16} className="qz-composer__banner-icon" aria-hidden="true" />
      <div className="qz-composer__banner-body">
        <span className="qz-composer__banner-name">{target.senderName}</span>
        <span className="qz-composer__banner-text">{target.text || t`вложение`}</span>
      </div>
      <IconButton label={t`Отменить ответ`} onClick={onCancel}>
        <X size={16} />
      </IconButton>
    </div>
  );
}

export function EditBanner({ onCancel }: { onCancel: () => void }) {
  const { t } = useLingui();
  return (
    <div className="qz-composer__banner qz-composer__banner--edit">
      <Pencil size={16} className="qz-composer__banner-icon" aria-hidden="true" />
      <span className="qz-composer__banner-body">
        <Trans>Редактирование сообщения</Trans>
      </span>
      <IconButton label={t`Отменить редактирование`} onClick={onCancel}>
        <X size={16} />
      </IconButton>
    </div>
  );
}

export interface ChipsProps {
  attachments: readonly Attachment[];
  entries: readonly UploadEntry[];
  onRemoveAttachment: (id: string) => void;
  onRemoveEntry: (localId: string) => void;
}

export function Chips({ attachments, entries, onRemoveAttachment, onRemoveEntry }: ChipsProps) {
  const { t } = useLingui();
  if (attachments.length === 0 && entries.length === 0) return null;
  return (
    <ul className="qz-composer__chips" aria-label={t`Вложения`}>
      {attachments.map((attachment) => (
        <li key={attachment.id} className="qz-upload-chip">
          {attachment.kind === "image" ? <ImageIcon size={14} aria-hidden="true" /> : <FileText size={14} aria-hidden="true" />}
          <span className="qz-upload-chip__name qz-upload-chip__name--ready">{attachment.fileName}</span>
          <button type="button" className="qz-upload-chip__remove" aria-label={t`Убрать вложение`} onClick={() => onRemoveAttachment(attachment.id)}>
            <X size={12} />
          </button>
        </li>
      ))}
      {entries.map((entry) => (
        <li key={entry.localId} className="qz-upload-chip">
          {entry.error ? <X size={14} className="qz-upload-chip__failed" aria-hidden="true" /> : <Spinner size={14} />}
          <span className="qz-upload-chip__name">{entry.fileName}</span>
          {entry.error ? (
            <span className="qz-upload-chip__failed">
              <Trans>ошибка</Trans>
            </span>
          ) : (
            <span
              className="qz-upload-chip__progress"
              role="progressbar"
              aria-label={t`Загрузка ${ph({ fileName: entry.fileName })}`}
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={entry.progress}
            >
              {entry.progress}%
            </span>
          )}
          {!entry.error && <span className="qz-upload-chip__bar" style={{ width: `${entry.progress}%` }} aria-hidden="true" />}
          <button type="button" className="qz-upload-chip__remove" aria-label={t`Убрать файл`} onClick={() => onRemoveEntry(entry.localId)}>
            <X size={12} />
          </button>
        </li>
      ))}
    </ul>
  );
}
