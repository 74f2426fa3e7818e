import { t } from "@lingui/core/macro";
import { resolveMediaUrl } from "./apiBase";
import { ApiError } from "./errors";

/**
 * The bytes of an attachment, for saving under its own name. A file's address is its own
 * capability, so no token or cookie goes along.
 */
export async function fetchMedia(address: string): Promise<Blob> {
  const response = await fetch(resolveMediaUrl(address), { credentials: "omit" });
  const status = response.status;
  if (!response.ok) throw new ApiError(t`Не удалось скачать файл (${status})`, status);
  return response.blob();
}
