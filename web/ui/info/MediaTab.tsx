import { FileText, Image } from "lucide-react";
import { useLingui } from "@lingui/react/macro";
import type { Id } from "@ombrix/protocol";
import { resolveMediaUrl } from "../../core/api";
import { useMedia } from "../../core/cache";
import { EmptyState, Skeleton } from "../elements";
import { formatFileSize } from "../format/format";

/** The chat's pictures as a grid and its other files as rows; each opens in a new window. */
export function MediaTab({ chatId }: { chatId: Id }) {
  // Mounted only while the tab is shown, so the list is requested only then.
  const media = useMedia(chatId, true);
  const { t } = useLingui();
  // A failed request leaves the tab empty.
  if (media.isError) return null;
  if (media.isPending) return <Skeleton height="6rem" width="100%" />;
  const items = media.data;
  if (items.length === 0) {
    return (
      <EmptyState
        icon={<Image size={22} />}
        title={t`Файлов пока нет`}
        description={t`Изображения, видео и документы из чата появятся здесь.`}
      />
    );
  }
  const images = items.filter((a) => a.kind === "image");
  const files = items.filter((a) => a.kind !== "image");
  return (
    <div className="qz-info__media">
      {images.length > 0 && (
        <ul className="qz-info__thumbs" aria-label={t`Изображения`}>
          {images.map((a) => (
            <li key={a.id}>
              <a href={resolveMediaUrl(a.url)} target="_blank" rel="noopener noreferrer" className="qz-info__thumb">
                <img src={resolveMediaUrl(a.url)} alt={a.fileName} loading="lazy" />
              </a>
            </li>
          ))}
        </ul>
      )}
      {files.length > 0 && (
        <ul className="qz-info__files" aria-label={t`Файлы`}>
          {files.map((a) => (
            <li key={a.id}>
              <a href={resolveMediaUrl(a.url)} target="_blank" rel="noopener noreferrer" className="qz-info__file">
                <FileText size={16} className="qz-info__file-icon" aria-hidden="true" />
                <span className="qz-info__file-name">{a.fileName}</span>
                <span className="qz-info__file-size">{formatFileSize(a.size)}</span>
              </a>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
