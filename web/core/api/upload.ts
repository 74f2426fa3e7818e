import { getApiBase } from "./apiBase";
import { CSRF_HEADER, readCsrfToken } from "./csrf";
import { ApiError, errorFromBody } from "./errors";
import { accessToken } from "./tokens";
import type { UploadResult } from "@ombrix/protocol";

export interface UploadHandle {
  promise: Promise<UploadResult>;
  abort: () => void;
}

function uploadQuery(chatId?: string, durationSec?: number): string {
  const query = new URLSearchParams();
  if (chatId) query.set("chatId", chatId);
  // Halves round upward, as Math.round does.
  if (durationSec !== undefined && Number.isFinite(durationSec)) query.set("durationSec", String(Math.round(durationSec)));
  const text = query.toString();
  return text ? `?${text}` : "";
}

function hasAttachment(body: unknown): body is UploadResult {
  return typeof body === "object" && body !== null && Boolean((body as { attachment?: unknown }).attachment);
}

/**
 * Uploads one file as multipart with progress in whole percent. There is no refresh-and-retry here:
 * a 401 is reported like any other error status.
 */
export function uploadFile(
  file: Blob & { name?: string },
  chatId?: string,
  onProgress?: (percent: number) => void,
  durationSec?: number,
): UploadHandle {
  const xhr = new XMLHttpRequest();
  const promise = new Promise<UploadResult>((resolve, reject) => {
    xhr.open("POST", `${getApiBase()}/files${uploadQuery(chatId, durationSec)}`);
    xhr.withCredentials = true;
    const token = accessToken.get();
    if (token) xhr.setRequestHeader("Authorization", `Bearer ${token}`);
    const csrf = readCsrfToken();
    if (csrf !== null) xhr.setRequestHeader(CSRF_HEADER, csrf);

    if (onProgress) {
      xhr.upload.onprogress = (event) => {
        if (event.lengthComputable && event.total > 0) onProgress(Math.round((event.loaded / event.total) * 100));
      };
    }
    xhr.onload = () => {
      let body: unknown = null;
      try {
        body = xhr.responseText ? (JSON.parse(xhr.responseText) as unknown) : null;
      } catch {
        reject(new ApiError("Некорректный ответ сервера при загрузке", xhr.status));
        return;
      }
      if (xhr.status >= 200 && xhr.status <= 299 && hasAttachment(body)) resolve(body);
      else reject(errorFromBody(body, xhr.status, `Не удалось загрузить файл (${xhr.status})`));
    };
    xhr.onerror = () => reject(new ApiError("Сеть недоступна во время загрузки", 0));
    xhr.onabort = () => reject(new ApiError("Загрузка отменена", 0, "ABORTED"));

    const form = new FormData();
    form.append("file", file, file.name || "file");
    xhr.send(form);
  });
  return { promise, abort: () => xhr.abort() };
}
