import type { Attachment } from "@ombrix/protocol";
import type { FileRow } from "../storage/index.ts";

/** Server path of a stored file; served under both "/files" and "/api/files". */
export function fileUrl(row: Pick<FileRow, "storage_key" | "file_name">): string {
  return `/files/${row.storage_key}/${encodeURIComponent(row.file_name)}`;
}

export function attachmentRecord(row: FileRow): Attachment {
  return {
    id: row.id,
    kind: row.kind,
    url: fileUrl(row),
    fileName: row.file_name,
    size: row.size,
    durationSec: row.duration_sec,
    mimeType: row.mime_type,
  };
}
