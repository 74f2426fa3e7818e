import { resolveMediaUrl } from "./apiBase";
import { ApiError } from "./errors";

/**
 * The bytes of an attachment, for saving under its own name. A file's address is its own
 * capability, so no token or cookie goes along.
 */
export async function fetchMedia(address: string): Promise<Blob> {
  const response = await fetch(resolveMediaUrl(address), { credentials: "omit" });
  if (!response.ok) throw new ApiError(`Не удалось скачать файл (${response.status})`, response.status);
  return response.blob();
}
