import type { Ctx } from "../context.ts";
import { HttpError } from "../http/errors.ts";

const DAY_MS = 24 * 3600_000;

/**
 * Refuses an upload once the user's files of the last 24 hours reach the configured volume. The check
 * comes before the body is read, so the last upload of a day may go over by at most one file.
 */
export function checkUploadQuota(ctx: Ctx, userId: string, now = Date.now()): void {
  const quota = ctx.config.uploadQuotaBytes;
  if (quota === 0) return;
  const used = ctx
    .sql<{ bytes: number | null }>("SELECT SUM(size) AS bytes FROM files WHERE uploader_id = ? AND created_at > ?")
    .get(userId, now - DAY_MS)?.bytes;
  if ((used ?? 0) >= quota) throw new HttpError(429, "Дневной объём загрузок исчерпан, попробуйте завтра", "UPLOAD_QUOTA");
}
